// VOLPIX: keeps the node activity file VOLPIX.DAT from the sysop's batch files. One run changes
// one node's record (or rebuilds the file) and ends with exit code 0, or 1 after a message.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "nodefiles/door_id.h"
#include "nodefiles/node_records.h"
#include "nodefiles/shared_record_file.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/host_log.h"
#include "platform/host_signals.h"
#include "util/program_options.h"
#include "util/text.h"
#include "volpix/messages.h"
#include "volpix/no_pcboard_usernet.h"
#include "volpix/node_table.h"

namespace volpix {
namespace {

using nodefiles::NodeActivityRecord;
using nodefiles::SharedRecordFile;
using nodefiles::UsernetRecord;

constexpr std::int32_t max_node = 255;

struct VolpixState {
  SharedRecordFile usernet;
  SharedRecordFile activity_file;
  UsernetRecord user;
  NodeActivityRecord activity;
  std::uint8_t node = 0;
  util::Text function;
};

void usage() {
  write_out(
      "\n"
      "Usage  : VOLPIX <usernet> <volpix> <doorid.dat> <node> <function> [<door>]\n"
      "Example: VOLPIX \\PCB\\MAIN\\USERNET.DAT \\PCB\\MAIN\\VOLPIX.DAT DOORID.DAT 1 /L\n"
      "         VOLPIX \\PCB\\MAIN\\USERNET.DAT \\PCB\\MAIN\\VOLPIX.DAT DOORID.DAT 1 /O\n"
      "\n"
      "See volpix(1)\n");
}

constexpr std::string_view help =
    "Usage: volpix <usernet> <volpix> <doorid.dat> <node> <function> [<door>]\n"
    "Keeps VOLPIX.DAT, who is on each node since when and in which door.\n"
    "  <usernet>     path of the board's USERNET.DAT\n"
    "  <volpix>      path of VOLPIX.DAT, created when missing\n"
    "  <doorid.dat>  path of DOORID.DAT, the door names (read by /D)\n"
    "  <node>        node number, 1 to the number of nodes in USERNET.DAT\n"
    "  <function>    /L log-in, /D door, /O log-off, /I rebuild (any case, -L as /L)\n"
    "  <door>        door identifier for /D; without it the node's door is cleared\n"
    "   or: volpix --list [--json] <usernet> <volpix>\n"
    "  --list        prints the node records: activity, caller, time on and door\n"
    "  --json        the same as a JSON array, one object a node\n"
    "A board without PCBoard keeps USERNET.DAT with volpix --no-pcboard (see its usage).\n"
    "Exit code 0 after a successful run, 1 after a message. See volpix(1).\n";

void close_both(VolpixState& s) {
  nodefiles::shared_close(s.usernet);
  nodefiles::shared_close(s.activity_file);
}

// The last open found no file of that name in a directory that is there.
bool missing_in_directory(std::string_view name) {
  return platform::dos_last_failure().error == ENOENT &&
         platform::map_dos_path(name).directory_found;
}

// USERNET.DAT is the board's: it is opened for reading only, so the board may keep it from
// anyone's writing. A missing file where its directory is is a board with no record yet.
bool open_usernet(VolpixState& s, std::string_view name) {
  return nodefiles::shared_open_read(s.usernet, name, UsernetRecord::size) ||
         missing_in_directory(name);
}

// USERNET.DAT holds no whole record: it is missing, or it is too short.
void tell_no_usernet(VolpixState& s, std::string_view name) {
  platform::HostFailure failure{std::string(name), platform::map_dos_path(name).path, ENOENT, ""};
  if (s.usernet.handle != 0) {
    failure.error = 0;
    failure.reason = "holds " + std::to_string(nodefiles::shared_size(s.usernet)) +
                     " bytes, less than one record of " + std::to_string(UsernetRecord::size);
  }
  platform::host_log_failure(name, failure);
}

// Appends zero records until VOLPIX.DAT has one per USERNET.DAT record. False when a write
// does not add a record (a full disk, or no file at all), since repeating it would make no
// progress.
bool extend(VolpixState& s, std::int32_t nodes) {
  static constexpr std::array<std::uint8_t, NodeActivityRecord::size> zero_record{};
  nodefiles::shared_seek(s.activity_file, nodefiles::shared_size(s.activity_file));
  for (std::int32_t count = nodefiles::shared_count(s.activity_file); count < nodes;) {
    std::int32_t before = s.activity_file.position;
    nodefiles::shared_write(s.activity_file, zero_record);
    std::int32_t grown = nodefiles::shared_count(s.activity_file);
    if (s.activity_file.position - before != NodeActivityRecord::size || grown <= count)
      return false;
    count = grown;
  }
  nodefiles::shared_seek(s.activity_file, 0);
  return true;
}

std::int32_t activity_offset(const VolpixState& s) {
  return (s.node - 1) * static_cast<std::int32_t>(NodeActivityRecord::size);
}

// A USERNET.DAT field as the listing shows it: the blanks that fill it dropped, words capitalised.
util::Text listed(std::string_view field) {
  util::Text text(field);
  util::trim_spaces(text);
  util::capitalise_words(text);
  return text;
}

void log_in(VolpixState& s) {
  nodefiles::shared_seek(s.activity_file, activity_offset(s));
  nodefiles::shared_seek(s.usernet, (s.node - 1) * static_cast<std::int32_t>(UsernetRecord::size));
  nodefiles::shared_read(s.usernet, s.user.bytes());
  s.activity.fill(0);
  s.activity.set(nodefiles::NodeActivityFields::name,
                 listed(s.user.get(nodefiles::UsernetFields::name)));
  s.activity.set(nodefiles::NodeActivityFields::city,
                 listed(s.user.get(nodefiles::UsernetFields::city)));
  util::Text text(util::date_text());
  text += " (";
  text += util::time_text();
  text += ")";
  s.activity.set(nodefiles::NodeActivityFields::time_on, text);
  nodefiles::shared_write(s.activity_file, s.activity.bytes());
}

// False when DOORID.DAT could be opened but not read.
bool enter_door(VolpixState& s, std::string_view doorid_file, const char* door_identifier) {
  nodefiles::shared_seek(s.activity_file, activity_offset(s));
  nodefiles::shared_read(s.activity_file, s.activity.bytes());
  util::BoundedString<nodefiles::door_name_max> door;
  if (door_identifier) {
    const nodefiles::DoorIdLookup found =
        nodefiles::find_door_name(doorid_file, door_identifier, door);
    if (found == nodefiles::DoorIdLookup::read_error) return false;
    // The node's door is cleared all the same; the sysop hears why it shows none.
    const std::string cleared = "; node " + std::to_string(s.node) + " shows no door";
    if (found == nodefiles::DoorIdLookup::not_found)
      platform::host_log_line(std::string(doorid_file) + ": holds no door " + door_identifier +
                              cleared);
    else if (found == nodefiles::DoorIdLookup::unreadable)
      platform::host_log_line(
          platform::host_failure_text(doorid_file, platform::dos_last_failure()) + cleared);
  }
  s.activity.set(nodefiles::NodeActivityFields::door, door);
  nodefiles::shared_seek(s.activity_file, activity_offset(s));
  nodefiles::shared_write(s.activity_file, s.activity.bytes());
  return true;
}

void log_off(VolpixState& s) {
  nodefiles::shared_seek(s.activity_file, activity_offset(s));
  s.activity.fill(0);
  nodefiles::shared_write(s.activity_file, s.activity.bytes());
}

// A batch file has no caller to lose: the utility waits for a record another node holds for as
// long as it takes, unless it is asked to end (SIGTERM, SIGINT). Then it ends at once, with
// nothing written.
bool record_wait_gives_up(int) {
  const platform::HostSignals signals = platform::take_host_signals();
  if (!signals.terminate && !signals.terminal_interrupt) return false;
  platform::host_log_line(
      "asked to end while waiting for a record another process holds: nothing written");
  std::exit(1);
}

// Parameters are texts of up to 255 characters.
std::string_view parameter(char** argv, int n) {
  return std::string_view(argv[n]).substr(0, 255);
}

// volpix --list [--json] <usernet> <volpix> (--json may also come last): the node records, each
// read under the same record lock as any other run takes. Nothing is written; a missing
// VOLPIX.DAT is a board on which volpix has not run yet.
int list(int argc, char** argv) {
  bool json = false;
  std::vector<std::string_view> names;
  for (int n = 2; n < argc; ++n) {
    if (std::string_view(argv[n]) == "--json")
      json = true;
    else
      names.push_back(parameter(argv, n));
  }
  if (names.size() != 2) {
    write_out("\nUsage  : VOLPIX --list [--json] <usernet> <volpix>\n\nSee volpix(1)\n");
    return 1;
  }
  VolpixState s;
  if (!open_usernet(s, names[0]))
    return halt("Unable to access usernet.dat file - Halting ...", names[0]);
  if (!nodefiles::shared_open_read(s.activity_file, names[1], NodeActivityRecord::size) &&
      !missing_in_directory(names[1])) {
    nodefiles::shared_close(s.usernet);
    return halt("Unable to access volpix.dat file - Halting ...", names[1]);
  }
  std::vector<NodeTableRow> rows;
  const std::int32_t nodes = nodefiles::shared_count(s.usernet);
  for (std::int32_t node = 1; node <= nodes; ++node) {
    NodeTableRow row;
    row.node = node;
    nodefiles::shared_read(s.usernet, row.user.bytes());
    nodefiles::shared_read(s.activity_file, row.activity.bytes());
    if (nodefiles::has_node(row.user)) rows.push_back(row);
  }
  if (nodes == 0) {
    tell_no_usernet(s, names[0]);
    close_both(s);
    return halt("No usernet.dat file exists at the specified location!");
  }
  close_both(s);
  const std::string table = json ? node_table_json(rows) : node_table_text(rows);
  for (std::size_t at = 0; at < table.size(); at += 0x8000)
    write_out(std::string_view(table).substr(at, 0x8000));
  return 0;
}

int run(int argc, char** argv) {
  VolpixState s;
  nodefiles::shared_files_init();
  platform::host_log_open("volpix", true);
  platform::install_host_signals();
  platform::dos_set_lock_wait_give_up(record_wait_gives_up);
  if (argc >= 2 && std::string_view(argv[1]) == "--list") return list(argc, argv);
  if (argc - 1 < 5) {
    usage();
    return 1;
  }
  std::string_view usernet_name = parameter(argv, 1);
  std::string_view activity_name = parameter(argv, 2);
  std::string_view doorid_name = parameter(argv, 3);

  if (!open_usernet(s, usernet_name))
    return halt("Unable to access usernet.dat file - Halting ...", usernet_name);
  if (!nodefiles::shared_open(s.activity_file, activity_name, NodeActivityRecord::size)) {
    nodefiles::shared_close(s.usernet);
    return halt("Unable to access volpix.dat file - Halting ...", activity_name);
  }
  // Writing VOLPIX.DAT over the USERNET.DAT it is read from would destroy the board's file.
  if (platform::dos_same_file(s.usernet.handle, s.activity_file.handle)) {
    close_both(s);
    return halt("usernet.dat and volpix.dat are the same file - Halting ...");
  }
  std::int32_t nodes = nodefiles::shared_count(s.usernet);
  if (nodes == 0) {
    tell_no_usernet(s, usernet_name);
    close_both(s);
    return halt("No usernet.dat file exists at the specified location!");
  }
  if (nodefiles::shared_count(s.activity_file) < nodes && !extend(s, nodes)) {
    close_both(s);
    return halt("Unable to extend volpix.dat file - Halting ...", activity_name);
  }

  s.function = parameter(argv, 5);
  util::upper_text(s.function);
  // A board has at most 255 nodes: a larger number names none, not the node of its low 8 bits.
  std::int32_t node = util::text_number(parameter(argv, 4));
  if (node < 1 || node > max_node || node > nodes) {
    close_both(s);
    return halt("Invalid Node Number Specified!");
  }
  s.node = static_cast<std::uint8_t>(node);
  if (s.function.size() < 2) {
    close_both(s);
    return halt("Invalid Function Specified!");
  }

  switch (s.function[1]) {
    case 'D':
      if (!enter_door(s, doorid_name, argc - 1 >= 6 ? argv[6] : nullptr)) {
        close_both(s);
        return halt("Unable to read doorid.dat file - Halting ...", doorid_name);
      }
      break;
    case 'I':
      nodefiles::shared_close(s.activity_file);
      nodefiles::shared_create(s.activity_file, activity_name, NodeActivityRecord::size);
      if (!extend(s, nodes)) {
        close_both(s);
        return halt("Unable to extend volpix.dat file - Halting ...", activity_name);
      }
      break;
    case 'L':
      log_in(s);
      break;
    case 'O':
      log_off(s);
      break;
    default:
      break;
  }
  close_both(s);
  return 0;
}

}  // namespace
}  // namespace volpix

int main(int argc, char** argv) {
  if (util::answer_standard_option(argc, argv, "volpix", volpix::help)) return 0;
  if (argc > 1 && argv[1] == volpix::no_pcboard_option)
    return volpix::run_without_pcboard(argc, argv);
  return volpix::run(argc, argv);
}
