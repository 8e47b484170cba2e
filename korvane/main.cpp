// Korvane, the node scan door: a table of every node of the board with its activity, caller and
// city, and where VOLPIX.DAT knows them the time the caller came on and the door in use.
#include "kit/session/door_environment.h"
#include "kit/session/door_exit.h"
#include "kit/session/kit_startup.h"
#include "korvane/node_listing.h"

int main(int argc, char** argv) {
  kit::session::kit_startup(argc, argv);
  kit::session::door_init();
  kit::session::door_environment().door_title = "Korvane 1.0";
  korvane::read_door_config();
  korvane::show_node_listing();
  kit::session::door_exit();
}
