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

// Locks bytes start to start + length - 1 of the file for writing, as another node holding its
// record would, through a descriptor of its own; closing it lets go. -1 when that fails.
int hold_record_lock(const std::string& path, long start, long length);

}  // namespace test_support
