// The door's own work: its configuration file and the node listing.
#pragma once

#include <array>
#include <string_view>

#include "nodefiles/node_records.h"
#include "nodefiles/shared_record_file.h"
#include "util/bounded_string.h"

namespace korvane {

struct ListingState {
  // Line 1 is the toolkit's; lines 2 and 3 name USERNET.DAT and VOLPIX.DAT.
  std::array<util::Text, 3> config_lines;
  nodefiles::SharedRecordFile usernet;
  nodefiles::SharedRecordFile volpix;
  nodefiles::UsernetRecord usernet_record;
  nodefiles::NodeActivityRecord activity_record;
};

const ListingState& listing();
// Sets line <number> (from 1) of the door's configuration as read_door_config would.
void set_config_line(int number, std::string_view text);

// Reads the three lines of the file the first parameter names; a file that cannot be read ends
// the program through the run-time error path.
void read_door_config();

// The table of all nodes, then "Press (Enter) to continue:".
void show_node_listing();

}  // namespace korvane
