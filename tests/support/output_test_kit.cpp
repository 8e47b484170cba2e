/*
 * Sends the sysop's printer into a file of the board and undoes that afterwards, closing the
 * printers first and clearing the variable last.
 */
#include "tests/support/output_test_kit.h"

#include <stdlib.h>

#include "kit/files/dos_file_layer.h"
#include "kit/session/pcboard_dat.h"
#include "kit/terminal/printer.h"
#include "kit/testing/seeding.h"
#include "platform/printer.h"

namespace test_support {

OutputTestKit::OutputTestKit() : LocalDoor(true) {
  ::unsetenv("TESLPT1");
  kit::files::set_error_pause_ms(0);
}

OutputTestKit::~OutputTestKit() {
  platform::printer_close_all();
  ::unsetenv("TESLPT1");
}

void OutputTestKit::capture_output() {
  ::setenv("TESLPT1", board().path("printer.out").c_str(), 1);
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::printer_number, 1);
  // The echo comes last, once the file and the printer number are set, so the first echoed text
  // already goes there.
  kit::terminal::set_printer_echo(true);
}

void OutputTestKit::press_keys(std::string_view keys) {
  for (char key : keys) press(key);
}

}  // namespace test_support
