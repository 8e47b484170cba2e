// What USERNET.DAT says about the other nodes, for the sysop and the caller: the status of every
// node (Alt-M), and the notice that a caller on another node wants to chat with this node's
// caller, which the line editor looks for at the start of each input.
#pragma once

#include <cstdint>

namespace kit::sysop {

struct NodeStatusState {
  // Once a chat request has been shown, no more are looked for in the session.
  bool chat_check_enabled = true;
  // Seconds since midnight of the last look; beyond 86400 after midnight.
  std::int32_t last_chat_check = 0;
};

const NodeStatusState& node_status();
void node_status_init();

// Lists every node of USERNET.DAT with its status, caller and city.
void show_node_status();
// Looks for chat requests at most once per node status wait of PCBOARD.DAT, on a multi-node
// board only.
void check_chat_request();

}  // namespace kit::sysop
