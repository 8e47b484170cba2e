// USERNET.DAT kept by volpix, for boards without PCBoard: such a board's log-on, activity and
// log-off hooks put a caller on a node, change the node's activity letter and clear the node, in
// PCBoard's record layout and under the shared files' record locks, so that the node scan door
// and the sysop's node status read it as they read PCBoard's. PCBoard keeps its own USERNET.DAT;
// these functions are not for a PCBoard board.
#pragma once

#include <string_view>

namespace volpix {

// The option that starts every one of these functions.
inline constexpr std::string_view no_pcboard_option = "--no-pcboard";

// argv[1] is the option; the function and its parameters follow. Exit code 0, or 1 after a
// message or the usage text.
int run_without_pcboard(int argc, char** argv);

}  // namespace volpix
