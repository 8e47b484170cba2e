// Reads every node's VOLPIX.DAT record again and again, under the record locks, while other
// processes change them, and counts the records that are not whole. Node k's caller is CALLER k
// from TOWN k and its door identifier is Dk, named Door k in DOORID.DAT, so a whole record is a
// zero record or Caller k / Town k with a time stamp and no door or Door k. With --usernet it
// reads USERNET.DAT as volpix --no-pcboard keeps it: a whole record is node k's without a caller,
// or with CALLER k from TOWN k under the letter O or T.
//
//   activity_reader [--usernet] <file> <nodes> <stop file>
//
// It stops after the pass that follows the appearance of the stop file, writes
// "reads R torn T" and ends with exit code 0 when no record was torn.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nodefiles/node_records.h"
#include "nodefiles/shared_record_file.h"

namespace {

using nodefiles::NodeActivityRecord;

bool digits(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool time_stamp(std::string_view t) {
  return t.size() == 16 && digits(t, 0, 2) && t[2] == '-' && digits(t, 3, 2) && t[5] == '-' &&
         digits(t, 6, 2) && t.substr(8, 2) == " (" && digits(t, 10, 2) && t[12] == ':' &&
         digits(t, 13, 2) && t[15] == ')';
}

bool whole(const NodeActivityRecord& record, int node) {
  bool zero = true;
  for (std::uint8_t byte : record.bytes()) zero = zero && byte == 0;
  if (zero) return true;
  std::string number = std::to_string(node);
  return record.get(nodefiles::NodeActivityFields::name) == "Caller " + number &&
         record.get(nodefiles::NodeActivityFields::city) == "Town " + number &&
         time_stamp(record.get(nodefiles::NodeActivityFields::time_on)) &&
         (record.get(nodefiles::NodeActivityFields::door).empty() ||
          record.get(nodefiles::NodeActivityFields::door) == "Door " + number);
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

bool whole(const nodefiles::UsernetRecord& record, int node) {
  using nodefiles::UsernetFields;
  const std::string number = std::to_string(node);
  if (record.get(UsernetFields::node) != padded(number, 2)) return false;
  const char letter = static_cast<char>(record.get(UsernetFields::status));
  const std::string_view name = record.get(UsernetFields::name);
  const std::string_view city = record.get(UsernetFields::city);
  if (letter == ' ') return name == padded("", 25) && city == padded("", 24);
  return (letter == 'O' || letter == 'T') && name == padded("CALLER " + number, 25) &&
         city == padded("TOWN " + number, 24);
}

// Every node's record once; the count of those not whole.
template <typename Record>
long torn_in_one_pass(nodefiles::SharedRecordFile& file, int nodes) {
  long torn = 0;
  for (int node = 1; node <= nodes; ++node) {
    Record record;
    nodefiles::shared_seek(file, (node - 1) * static_cast<std::int32_t>(Record::size));
    nodefiles::shared_read(file, record.bytes());
    if (!whole(record, node)) ++torn;
  }
  return torn;
}

}  // namespace

int main(int argc, char** argv) {
  const bool usernet = argc == 5 && std::string_view(argv[1]) == "--usernet";
  if (argc != 4 && !usernet) {
    std::fputs("usage: activity_reader [--usernet] <file> <nodes> <stop file>\n", stderr);
    return 2;
  }
  char** arguments = argv + (usernet ? 1 : 0);
  int nodes = std::atoi(arguments[2]);
  nodefiles::SharedRecordFile file;
  const std::uint16_t size = usernet ? nodefiles::UsernetRecord::size : NodeActivityRecord::size;
  if (!nodefiles::shared_open(file, arguments[1], size)) return 2;
  long reads = 0, torn = 0;
  for (bool last = false; !last;) {
    last = access(arguments[3], F_OK) == 0;
    torn += usernet ? torn_in_one_pass<nodefiles::UsernetRecord>(file, nodes)
                    : torn_in_one_pass<NodeActivityRecord>(file, nodes);
    reads += nodes;
  }
  nodefiles::shared_close(file);
  std::printf("reads %ld torn %ld\n", reads, torn);
  return torn == 0 ? 0 : 1;
}
