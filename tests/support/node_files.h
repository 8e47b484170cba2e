// Builders for USERNET.DAT and VOLPIX.DAT contents in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodefiles/node_records.h"

namespace test_support {

struct UsernetNode {
  UsernetNode(char status, std::string_view name, std::string_view city, std::string_view node = {})
      : status(status), name(name), city(city), node(node) {}
  char status;
  std::string_view name;
  std::string_view city;
  std::string_view node;  // empty: the record's 1-based position; " " for a record without a node
};

// USERNET.DAT records, node 1 first.
nodefiles::UsernetRecord usernet_record(const UsernetNode& node, int number);
std::string usernet_file(const std::vector<UsernetNode>& nodes);

struct ActivityNode {
  ActivityNode(std::string_view name, std::string_view city, std::string_view door = {},
               std::string_view time_on = {})
      : name(name), city(city), door(door), time_on(time_on) {}
  std::string_view name;
  std::string_view city;
  std::string_view door;
  std::string_view time_on;
};

nodefiles::NodeActivityRecord activity_record(const ActivityNode& node);
std::string activity_file(const std::vector<ActivityNode>& nodes);

// Record n (0-based) of a file's contents; missing bytes read as zero, like the shared files.
nodefiles::NodeActivityRecord activity_record_at(std::string_view contents, std::size_t n);

// A record of a file held locked as another node's program holds it (an open-file-description
// lock on a descriptor of its own) until release(), or the end of the object.
class HeldRecord {
 public:
  HeldRecord(const std::string& path, long offset, long length);
  ~HeldRecord() { release(); }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace test_support
