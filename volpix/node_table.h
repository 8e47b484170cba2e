// The board's node records as the sysop reads them on the command line (volpix --list): a table
// of one line a node, or a JSON array of one object a node, with USERNET.DAT's activity and
// caller beside VOLPIX.DAT's time on and door. Callers' names are CP437 and come out as UTF-8.
#pragma once

#include <span>
#include <string>

#include "nodefiles/node_records.h"

namespace volpix {

// One node of USERNET.DAT with its VOLPIX.DAT record; node counts from 1.
struct NodeTableRow {
  int node = 0;
  nodefiles::UsernetRecord user;
  nodefiles::NodeActivityRecord activity;
};

std::string node_table_text(std::span<const NodeTableRow> rows);
std::string node_table_json(std::span<const NodeTableRow> rows);

}  // namespace volpix
