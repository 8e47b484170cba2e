// Prints the node records of a board, one line a node: USERNET.DAT's activity letter and caller,
// VOLPIX.DAT's time on and door. Records without a node are left out. tools/run-demo shows the
// board with it after each step.
//
//   list_nodes <USERNET.DAT> <VOLPIX.DAT>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "nodefiles/node_records.h"

namespace {

std::string file_contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record n (from 0) of a file's contents; bytes past the end read as zero.
template <typename Record>
Record record_at(std::string_view contents, std::size_t n) {
  Record record;
  std::size_t at = n * Record::size;
  if (at < contents.size()) {
    std::string_view part = contents.substr(at, Record::size);
    std::copy(part.begin(), part.end(), record.bytes().begin());
  }
  return record;
}

std::size_t record_count(std::string_view contents, std::size_t size) {
  return (contents.size() + size - 1) / size;
}

// The text left-aligned in width columns; a longer text stays whole.
std::string padded(std::string_view text, std::size_t width) {
  std::string line(text);
  if (line.size() < width) line.append(width - line.size(), ' ');
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  using nodefiles::NodeActivityFields;
  using nodefiles::UsernetFields;
  if (argc != 3) {
    std::cerr << "Usage: list_nodes <USERNET.DAT> <VOLPIX.DAT>\n";
    return 2;
  }
  const std::string usernet = file_contents(argv[1]);
  const std::string activity = file_contents(argv[2]);
  const std::size_t nodes = std::max(record_count(usernet, UsernetFields::size),
                                     record_count(activity, NodeActivityFields::size));

  std::cout << "Node  Activity  Caller (USERNET.DAT)       Time on (VOLPIX.DAT)  Door\n";
  for (std::size_t n = 0; n < nodes; ++n) {
    auto user = record_at<nodefiles::UsernetRecord>(usernet, n);
    if (!nodefiles::has_node(user)) continue;
    auto node = record_at<nodefiles::NodeActivityRecord>(activity, n);
    const char letter = static_cast<char>(user.get(UsernetFields::status));
    std::cout << padded(std::to_string(n + 1), 5) << ' ' << padded(std::string{'"', letter, '"'}, 9)
              << ' ' << padded(user.get(UsernetFields::name), 26) << ' '
              << padded(node.get(NodeActivityFields::time_on), 21) << ' '
              << node.get(NodeActivityFields::door) << '\n';
  }
  return 0;
}
