/*
 * Turns plain node descriptions into the fixed-size records of the two node files, reads activity
 * records back, and locks a byte range of a file as another program would. The file builders join
 * records without separators, so a node's place in the vector decides its place in the file.
 */
#include "tests/support/node_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace test_support {
namespace {

template <typename Record>
std::string_view bytes_of(const Record& record) {
  // The view points into the record itself; callers append it before a temporary record ends with
  // the full expression.
  return {reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size()};
}

}  // namespace

nodefiles::UsernetRecord usernet_record(const UsernetNode& node, int number) {
  nodefiles::UsernetRecord record;
  record.set(nodefiles::UsernetFields::status, static_cast<std::uint8_t>(node.status));
  record.bytes()[1] = ' ';
  // Left-aligned: a blank first character would mark a record without a node.
  std::string number_text = std::to_string(number);
  // Without a text of its own a node gets its number, which usernet_file counts from 1: nodes[0]
  // becomes "1".
  record.set(nodefiles::UsernetFields::node,
             node.node.empty() ? std::string_view(number_text) : node.node);
  record.set(nodefiles::UsernetFields::name, node.name);
  record.set(nodefiles::UsernetFields::city, node.city);
  return record;
}

std::string usernet_file(const std::vector<UsernetNode>& nodes) {
  std::string contents;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    contents += bytes_of(usernet_record(nodes[i], static_cast<int>(i + 1)));
  return contents;
}

nodefiles::NodeActivityRecord activity_record(const ActivityNode& node) {
  nodefiles::NodeActivityRecord record;
  record.set(nodefiles::NodeActivityFields::name, node.name);
  record.set(nodefiles::NodeActivityFields::city, node.city);
  record.set(nodefiles::NodeActivityFields::door, node.door);
  record.set(nodefiles::NodeActivityFields::time_on, node.time_on);
  return record;
}

std::string activity_file(const std::vector<ActivityNode>& nodes) {
  std::string contents;
  for (const ActivityNode& node : nodes) contents += bytes_of(activity_record(node));
  return contents;
}

nodefiles::NodeActivityRecord activity_record_at(std::string_view contents, std::size_t n) {
  nodefiles::NodeActivityRecord record;
  std::size_t at = n * nodefiles::NodeActivityRecord::size;
  // n counts from 0. Past the end the fresh record is returned as it is; a record cut short fills
  // only its first bytes.
  if (at < contents.size()) {
    std::string_view part = contents.substr(at, nodefiles::NodeActivityRecord::size);
    std::copy(part.begin(), part.end(), record.bytes().begin());
  }
  return record;
}

int hold_record_lock(const std::string& path, long start, long length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  // Zeroed because open file description locks require l_pid to be 0.
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = length;
  // Does not wait: a conflicting lock gives -1. The lock belongs to this open, so it also
  // conflicts with other opens in the same process, and lasts until the caller closes the returned
  // descriptor.
  if (::fcntl(fd, F_OFD_SETLK, &region) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace test_support
