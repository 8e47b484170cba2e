// Writes the example BBS: a small multi-node board whose nodes are in different states, for the
// demo and for trying the programs by hand.
//
//   make_examples <directory>           writes the files
//   make_examples --check <directory>   exit code 1 when a kept file differs from what is written
//
// Each file has its own function below; a new file gets a function and a line in example_files().
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/pcboard_sys.h"
#include "kit/session/user_record.h"
#include "nodefiles/node_records.h"
#include "util/text.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

using Bytes = std::string;

template <typename Record>
void append_record(Bytes& bytes, const Record& record) {
  bytes.append(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

// Lines joined with CR LF, as DOS text files have them.
Bytes dos_lines(const std::vector<std::string_view>& lines) {
  Bytes text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// --- The board's nodes -------------------------------------------------------------------------

struct ExampleNode {
  char status;            // USERNET.DAT activity letter
  std::string_view name;  // as PCBoard keeps it: upper case, blank-filled
  std::string_view city;
  std::string_view time_on;  // empty: volpix knows no caller on the node
  std::string_view door_id;  // the door the caller is in, empty outside doors
};

// One node in each activity PCBoard shows. A caller in a door is "out of code in DOS"; the one on
// node 2 is the caller of PCBOARD.SYS, in this door. Node 6 is still logging in, so volpix has not
// recorded the caller yet.
const std::vector<ExampleNode>& example_nodes() {
  static const std::vector<ExampleNode> nodes = {
      {'A', "JOHN Q. PUBLIC", "ST. LOUIS, MO", "03-15-92 (14:35)", ""},
      {'D', "MARY O'NEIL", "NEW YORK, NY", "03-15-92 (13:02)", "KORVANE"},
      {' ', "", "", "", ""},
      {'E', "SAM MAC-DONALD", "SAN FRANCISCO, CA", "03-15-92 (14:10)", ""},
      {'U', "ANNA KOWALSKI", "CHICAGO, IL", "03-15-92 (12:47)", ""},
      {'O', "PETER SMITH", "DALLAS, TX", "", ""},
      {'T', "LINDA CHEN", "SEATTLE, WA", "03-15-92 (14:21)", ""},
      {'G', "ROBERT KING", "ATLANTA, GA", "03-15-92 (13:55)", ""},
      {'P', "KAREN WHITE", "DENVER, CO", "03-15-92 (14:02)", ""},
      {'R', "PAUL MOORE", "BOSTON, MA", "03-15-92 (13:40)", ""},
      {'L', "MARIA LOPEZ", "MIAMI, FL", "03-15-92 (11:58)", ""},
  };
  return nodes;
}

struct ExampleDoor {
  std::string_view id;
  std::string_view name;
};

const std::vector<ExampleDoor>& example_doors() {
  static const std::vector<ExampleDoor> doors = {
      {"TRADERS", "Star Traders"},
      {"DUNGEON", "Dungeon of the Deep Caverns"},  // longer than 20: volpix keeps 20
      {"KORVANE", "Node Scan"},
      {"PUZZLE", "Word Puzzle"},
  };
  return doors;
}

// --- Node status files -------------------------------------------------------------------------

Bytes usernet_dat() {
  Bytes bytes;
  int number = 0;
  for (const ExampleNode& node : example_nodes()) {
    ++number;
    nodefiles::UsernetRecord record;
    record.set(nodefiles::UsernetFields::status, static_cast<std::uint8_t>(node.status));
    record.bytes()[1] = ' ';
    record.set(nodefiles::UsernetFields::node, std::to_string(number));
    record.set(nodefiles::UsernetFields::name, node.name);
    record.set(nodefiles::UsernetFields::city, node.city);
    append_record(bytes, record);
  }
  return bytes;
}

// What volpix would have written for each node: the caller from USERNET.DAT word-capitalised,
// the time of the log-in and the door's display name.
Bytes volpix_dat() {
  Bytes bytes;
  for (const ExampleNode& node : example_nodes()) {
    nodefiles::NodeActivityRecord record;
    if (!node.time_on.empty()) {
      util::Text text(node.name);
      util::capitalise_words(text);
      record.set(nodefiles::NodeActivityFields::name, text);
      text = node.city;
      util::capitalise_words(text);
      record.set(nodefiles::NodeActivityFields::city, text);
      record.set(nodefiles::NodeActivityFields::time_on, node.time_on);
      for (const ExampleDoor& door : example_doors())
        if (door.id == node.door_id) record.set(nodefiles::NodeActivityFields::door, door.name);
    }
    append_record(bytes, record);
  }
  return bytes;
}

Bytes doorid_dat() {
  std::vector<std::string_view> lines;
  for (const ExampleDoor& door : example_doors()) {
    lines.push_back(door.id);
    lines.push_back(door.name);
  }
  return dos_lines(lines);
}

// --- The door's side of the board -------------------------------------------------------------
//
// PCBoard's files name each other as DOS paths on drive C:, which the demo maps to the board's
// directory (TESDRIVES=C=<board>).

// Every line up to the extended layout's last; the lines the door does not read stay empty.
Bytes pcboard_dat() {
  std::vector<std::string_view> lines(180, "");
  auto set = [&lines](int number, std::string_view value) { lines[number - 1] = value; };
  set(1, "*** PCBoard Version 14.5 data file ***");
  set(2, "SYSOP");
  set(5, "-1");  // colours at the console too
  set(29, "C:\\USERS");
  set(30, "C:\\CALLER");
  set(33, "C:\\ACCESS.LST");
  set(41, "C:\\USERNET.DAT");
  set(47, "C:\\GOODBYE");
  set(52, "NONE");  // the demo board has no modem
  set(56, "ATH1");
  for (int line : {57, 61, 71, 78, 112, 116}) set(line, " 0");
  set(81, "-1");
  set(82, "-1");
  set(89, "3");  // keyboard time-out, minutes
  set(90, "-1");
  set(91, "2");  // this node
  set(93, "10");
  set(94, "The Example Board");
  set(96, ".ZIP");
  const char* keys[] = {"Hello from the sysop!",   "One moment please...",
                        "Welcome aboard!",         "Please try again.",
                        "Thanks for calling!",     "The door closes soon.",
                        "Chat is over, carry on.", "Back in a minute.",
                        "Type your answer.",       "Goodbye!"};
  for (int key = 0; key < 10; ++key) set(97 + key, keys[key]);
  set(110, "37;40");
  set(111, "1");
  set(113, "04:00");
  set(114, "5");
  set(119, "0");
  return dos_lines(lines);
}

// The sysop is record 1; the board's callers follow in the order of the nodes.
std::vector<kit::session::UserRecord> example_users() {
  std::vector<kit::session::UserRecord> users;
  auto add = [&users](std::string_view name, std::string_view city, std::uint8_t security) {
    kit::session::UserRecord record;
    record.fill(' ');
    for (UserFields::MbfDouble total :
         {UserFields::daily_bytes, UserFields::download_total, UserFields::upload_total})
      record.set(total, std::array<std::uint8_t, 8>{});
    record.set(UserFields::name, name);
    record.set(UserFields::user_city, city);
    record.set(UserFields::user_password, "PASSWORD");
    record.set(UserFields::data_phone, "314-555-0100");
    record.set(UserFields::home_phone, "314-555-0199");
    record.set(UserFields::last_date_on, "920314");
    record.set(UserFields::last_time_on, "21:40");
    record.set(UserFields::expert_mode, 'N');
    record.set(UserFields::security_level, security);
    record.set(UserFields::times_on, 12);
    record.set(UserFields::page_length, 23);
    record.set(UserFields::upload_count, 0);
    record.set(UserFields::download_count, 0);
    record.set(UserFields::comment1, "");
    record.set(UserFields::comment2, "");
    record.set(UserFields::elapsed_minutes, 0);
    record.set(UserFields::expiry_date, "000000");
    record.set(UserFields::expired_security, 0);
    record.set(UserFields::last_conference, 0);
    record.set(UserFields::user_byte_393, 0);
    record.set(UserFields::work_file_number, static_cast<std::uint8_t>(users.size() + 1));
    record.set(UserFields::kbytes_credit, 0);
    record.set(UserFields::conference_ext, 0);
    users.push_back(record);
  };
  add("SYSOP", "THE BOARD ROOM", 110);
  for (const ExampleNode& node : example_nodes())
    if (!node.name.empty()) add(node.name, node.city, 20);
  return users;
}

Bytes users() {
  Bytes bytes;
  for (const kit::session::UserRecord& user : example_users()) append_record(bytes, user);
  return bytes;
}

// The caller on node 2 as PCBoard hands them to a door: user 3, on since 13:02. The board has no
// modem (comm port NONE), so the call came in at the node's own keyboard.
Bytes pcboard_sys() {
  kit::session::PcboardSysRecord sys;
  sys.fill(' ');
  sys.set(PcboardSysFields::display_flag, "-1");
  sys.set(PcboardSysFields::printer_flag, " 0");
  sys.set(PcboardSysFields::page_bell_flag, " 0");
  sys.set(PcboardSysFields::caller_alarm_flag, "-1");
  sys.set(PcboardSysFields::error_corrected, " 0");
  sys.set(PcboardSysFields::graphics_mode, 'Y');
  sys.set(PcboardSysFields::port_speed, "19200");
  sys.set(PcboardSysFields::connect_speed, "Local");
  sys.set(PcboardSysFields::user_number, 3);
  sys.set(PcboardSysFields::first_name, "MARY");
  sys.set(PcboardSysFields::logon_minute, 13 * 60 + 2);
  sys.set(PcboardSysFields::minutes_adjust, 0);
  sys.set(PcboardSysFields::logon_time, "13:02");
  sys.set(PcboardSysFields::minutes_allowed, 60);
  sys.set(PcboardSysFields::daily_kbytes, 1024);
  sys.set(PcboardSysFields::conference, 0);
  sys.set(PcboardSysFields::conference_minutes, 0);
  sys.set(PcboardSysFields::credit_minutes, 0);
  sys.set(PcboardSysFields::language, "");
  sys.set(PcboardSysFields::full_name, "MARY O'NEIL");
  sys.set(PcboardSysFields::minutes_left, 60);
  sys.set(PcboardSysFields::conference_word, 0);
  Bytes bytes;
  append_record(bytes, sys);
  return bytes;
}

// Line 1 picks the serial driver; lines 2 and 3 are the node files the listing reads.
Bytes korvane_cnf() {
  return dos_lines({"BIOS", "C:\\USERNET.DAT", "C:\\VOLPIX.DAT"});
}

// The "More:" prompt's help, in topics.
Bytes tesmore() {
  return dos_lines({
      "$HELPFILE$",
      ":",
      "@X0FAt the More: prompt you can answer",
      "@X0B  Y@X07 or Enter  show the next page",
      "@X0B  N@X07           stop the listing",
      "@X0B  NS@X07          show the rest without stopping",
      "~",
      ":NS",
      "NS (non-stop) shows everything up to the end without another prompt.",
      "~~",
  });
}

// Answers to the "More:" prompt in other words; security level, answer, replacement.
Bytes tesxmore() {
  return dos_lines({
      "; level  answer  replacement",
      "0 C Y        ; continue",
      "0 S N        ; stop",
      "0 B DISP-C:\\BULLETIN  ; the board's bulletin, then on as Enter would",
  });
}

// Who may have which file that a translation asks to show: directory, file pattern, security
// level, password (FREE or NOTIME for none).
Bytes access_lst() {
  return dos_lines({
      "# directory, file pattern, security, password",
      "C:,BULLETIN,0,FREE",
  });
}

// The bulletin that answering B at a prompt shows.
Bytes bulletin() {
  return dos_lines({
      "@X0F@BOARDNAME@ bulletin",
      "@X07The node scan door shows who is on which node; call it from the main menu.",
  });
}

// Shown when a caller's session ends early (line 47 of PCBOARD.DAT).
Bytes goodbye() {
  return dos_lines({
      "@X0EThe line to @BOARDNAME@ was lost or your time ran out.",
      "@X07Call again soon, $FIRST$.",
  });
}

// --- The list of files -------------------------------------------------------------------------

struct ExampleFile {
  std::string_view name;
  std::function<Bytes()> contents;
};

std::vector<ExampleFile> example_files() {
  return {
      {"USERNET.DAT", usernet_dat}, {"VOLPIX.DAT", volpix_dat}, {"DOORID.DAT", doorid_dat},
      {"PCBOARD.DAT", pcboard_dat}, {"USERS", users},           {"PCBOARD.SYS", pcboard_sys},
      {"KORVANE.CNF", korvane_cnf}, {"TESMORE", tesmore},       {"TESXMORE", tesxmore},
      {"GOODBYE", goodbye},         {"ACCESS.LST", access_lst}, {"BULLETIN", bulletin},
  };
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: make_examples [--check] <directory>\n";
    return 2;
  }
  std::string directory = argv[argc - 1];
  int status = 0;
  for (const ExampleFile& file : example_files()) {
    std::string path = directory + "/" + std::string(file.name);
    Bytes contents = file.contents();
    if (check) {
      if (read_file(path) != contents) {
        std::cerr << path << " differs from what make_examples writes\n";
        status = 1;
      }
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      status = 1;
    }
  }
  // A file put into the board by hand would be copied along with the rest without being kept up.
  if (check) {
    const std::vector<ExampleFile> files = example_files();
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (!entry.is_regular_file()) continue;
      std::string name = entry.path().filename().string();
      if (std::none_of(files.begin(), files.end(),
                       [&name](const ExampleFile& file) { return file.name == name; })) {
        std::cerr << entry.path().string() << " is not written by make_examples\n";
        status = 1;
      }
    }
  }
  return status;
}
