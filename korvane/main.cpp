// Korvane, the node scan door: a table of every node of the board with its activity, caller and
// city, and where VOLPIX.DAT knows them the time the caller came on and the door in use.
#include <string_view>

#include "kit/session/door_environment.h"
#include "kit/session/door_exit.h"
#include "kit/session/kit_startup.h"
#include "korvane/attach_client.h"
#include "korvane/node_listing.h"
#include "project_version.h"
#include "util/bounded_string.h"
#include "util/program_options.h"

namespace {

constexpr std::string_view help =
    "Usage: korvane <config> <system-dir> [<run-mode>] [LOCAL] [--line <line>]\n"
    "The node scan door: shows the caller every node of the board, then hands them back.\n"
    "  <config>      the door's configuration file, or NONE\n"
    "  <system-dir>  the board's system directory (PCBOARD.SYS, PCBOARD.DAT, $DOOR.BAT),\n"
    "                or another board's DOOR32.SYS, DOOR.SYS or DORINFOn.DEF\n"
    "  --line        the caller's line as TESCOM<n> names it, e.g. fd:5,telnet\n"
    "  <run-mode>    a run-mode word from the door's batch file\n"
    "  LOCAL         last and in capitals: the sysop at the console is the caller\n"
    "       korvane --attach [<node> | <socket> | <directory>]\n"
    "The console of a door run with TESCONSOLE=attach on this terminal; Ctrl-] detaches.\n"
    "With no node, the doors that offer theirs are listed.\n"
    "Exit code 0 back to the board, 99 after a fatal error. See korvane(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (util::answer_standard_option(argc, argv, "korvane", help)) return 0;
  if (argc >= 2 && std::string_view(argv[1]) == "--attach")
    return korvane::attach_command(argc - 2, argv + 2);
  kit::session::kit_startup(argc, argv);
  kit::session::door_init();
  kit::session::require_local_console();
  util::Text title("Korvane ");
  title += project::release;
  kit::session::set_door_title(title);
  korvane::read_door_config();
  korvane::show_node_listing();
  kit::session::door_exit();
}
