/*
 * Checks that a printer which times out turns off both the caller's printer flag and the printer
 * echo, while having no printer configured leaves both on.
 */
#include "kit/terminal/printer.h"

#include <gtest/gtest.h>

#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"
#include "tests/support/output_test_kit.h"

namespace kit::terminal {
namespace {

using session::PcboardDat;
using session::PcboardSysFields;

TEST(Printer, TimeOutSwitchesThePrintingOff) {
  test_support::OutputTestKit kit;
  session::set_caller_field(PcboardSysFields::printer_flag, "-1");
  set_printer_echo(true);
  // No printer: nothing happens, the switches stay.
  session::set_pcboard_dat(&PcboardDat::printer_number, 0);
  print_text("x");
  EXPECT_TRUE(flag_on(session::pcboard_sys().image, PcboardSysFields::printer_flag));
  EXPECT_TRUE(printer().printer_echo);
  session::set_pcboard_dat(&PcboardDat::printer_number,
                           1);  // LPT1 with nothing behind it times out
  // A single failed print is enough to clear both switches, so later output does not wait for the
  // time-out again.
  print_text("x");
  EXPECT_EQ(session::pcboard_sys().image.get(PcboardSysFields::printer_flag), " 0");
  EXPECT_FALSE(printer().printer_echo);
}

}  // namespace
}  // namespace kit::terminal
