// Writes the example BBS: a small multi-node board whose nodes are in different states, for the
// demo and for trying the programs by hand.
//
//   make_examples <directory>           writes the files
//   make_examples --check <directory>   exit code 1 when a kept file differs from what is written
//
// Each file has its own function below; a new file gets a function and a line in example_files().
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nodefiles/node_records.h"
#include "util/text.h"

namespace {

using Bytes = std::string;

template <typename Record>
void append_record(Bytes& bytes, const Record& record) {
  bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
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
  bool listed = true;        // false: a record without a node number
};

const std::vector<ExampleNode>& example_nodes() {
  static const std::vector<ExampleNode> nodes = {
      {'A', "JOHN Q. PUBLIC", "ST. LOUIS, MO", "03-15-92 (14:35)", ""},
      {'D', "MARY O'NEIL", "NEW YORK, NY", "03-15-92 (13:02)", "TRADERS"},
      {' ', "", "", "", ""},
      {'E', "SAM MAC-DONALD", "SAN FRANCISCO, CA", "03-15-92 (14:10)", ""},
      {'U', "ANNA KOWALSKI", "CHICAGO, IL", "03-15-92 (12:47)", "DUNGEON"},
      {'O', "PETER SMITH", "DALLAS, TX", "", ""},
      {'T', "LINDA CHEN", "SEATTLE, WA", "03-15-92 (14:21)", "SCAN"},
      {' ', "", "", "", "", false},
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
      {"SCAN", "Node Scan"},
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
    record.set_status(static_cast<std::uint8_t>(node.status));
    record.bytes[1] = ' ';
    record.set_node(node.listed ? std::to_string(number) : "");
    record.set_name(node.name);
    record.set_city(node.city);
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
      record.set_name(text);
      text = node.city;
      util::capitalise_words(text);
      record.set_city(text);
      record.set_time_on(node.time_on);
      for (const ExampleDoor& door : example_doors())
        if (door.id == node.door_id) record.set_door(door.name);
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

// --- The list of files -------------------------------------------------------------------------

struct ExampleFile {
  std::string_view name;
  std::function<Bytes()> contents;
};

std::vector<ExampleFile> example_files() {
  return {
      {"USERNET.DAT", usernet_dat},
      {"VOLPIX.DAT", volpix_dat},
      {"DOORID.DAT", doorid_dat},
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
  return status;
}
