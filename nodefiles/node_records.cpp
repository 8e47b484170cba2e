/*
 * Turns the activity letter of a USERNET.DAT record into the text that the listing prints after
 * the node number.
 */
#include "nodefiles/node_records.h"

namespace nodefiles {

std::string_view activity_text(std::uint8_t status) {
  switch (status) {
    case ' ':
      return "No Caller This Node   ";
    case 'A':
      return "Available for CHAT    ";
    case 'D':
      return "Out of code in DOS    ";
    case 'E':
      return "Entering a message    ";
    case 'G':
      return "Chatting with GROUP   ";
    case 'L':
      return "Auto-Logoff pending   ";
    case 'O':
      return "Logging into system   ";
    case 'P':
      return "Paging the SysOp      ";
    case 'R':
      return "Chat request sent     ";
    case 'T':
      return "Transferring a file   ";
    case 'U':
      return "Unavailable for CHAT  ";
    // Letters without a case of their own, lower-case ones included, end here. The texts are
    // blank-filled to 22 characters because show_node adds no padding.
    default:
      return "Chatting/Waiting      ";
  }
}

}  // namespace nodefiles
