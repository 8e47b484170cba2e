/*
 * Checks the text that a logged line leaves in the caller log, on the printer and on the screen.
 * The fixture points the log at a file on the kit's board and names the caller, then the tests log
 * through log_line or show_and_log and compare the file byte for byte. Log name, printer settings
 * and macro values are session state, so a test sets them before it logs.
 */
#include "kit/display/caller_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "kit/display/macros.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"
#include "tests/support/output_test_kit.h"
#include "util/saved_text.h"

using kit::session::PcboardSysFields;

namespace kit::display {
namespace {

using session::pcboard_sys;
using session::PcboardDat;
using session::PcboardSysState;
using session::set_caller_field;
using session::set_pcboard_dat;
using session::set_pcboard_sys;

class CallerLogTest : public ::testing::Test {
 protected:
  CallerLogTest() {
    set_pcboard_dat(&PcboardDat::caller_log_name, kit.board().path("CALLER.LOG"));
    set_pcboard_sys(&PcboardSysState::caller_full_name, "JOHN DOE");
  }
  std::string logged() const { return kit.board().read("CALLER.LOG"); }

  test_support::OutputTestKit kit;
};

TEST_F(CallerLogTest, LinesAreFixedWidth) {
  const std::string long_text(70, 'L');
  struct Case {
    std::string text;
    // The expected text is 62 columns: "short" gets 5 + 57, and "JOHN DOE on" gets 11 + 51,
    // counted after the macro is expanded. With CR LF that makes the 64 bytes per line checked
    // below.
    std::string line;
  } cases[] = {{"short", "short" + std::string(57, ' ')},
               {long_text, long_text.substr(0, 62)},
               {"$NAME$ on", "JOHN DOE on" + std::string(51, ' ')}};
  std::string expected;
  for (const auto& c : cases) {
    log_line(c.text);
    expected += c.line + "\r\n";
  }
  EXPECT_EQ(logged(), expected);
  EXPECT_EQ(logged().size(), 3u * 64);
}

TEST_F(CallerLogTest, ControlCharactersInALoggedTextAreBlanks) {
  // Whatever a caller put in a name or an answer, the log and the printer get one line.
  ::setenv("TESLPT1", kit.board().path("printer.out").c_str(), 1);
  set_pcboard_dat(&PcboardDat::printer_number, 1);
  set_caller_field(PcboardSysFields::printer_flag, "-1");
  set_pcboard_sys(&PcboardSysState::caller_full_name,
                  std::string_view("EVE\r\nX\x1a\x1b\x7f\x01\t", 11));
  set_param(&MacroState::param_3, "pw\r\n      SYSOP Off Normally");
  log_line("$NAME$ ($3$)");
  // The five control characters after X become five blanks, and the blank before the bracket makes
  // six. CR LF plus six blanks after "pw" make eight, so a value cannot start a log line of its
  // own.
  const std::string line = "EVE  X      (pw        SYSOP Off Normally)";
  EXPECT_EQ(logged(), line + std::string(62 - line.size(), ' ') + "\r\n");
  EXPECT_EQ(kit.printed(), line + "\r\n");
}

TEST_F(CallerLogTest, LinesAreAppendedToAnExistingLog) {
  kit.board().write("CALLER.LOG", "earlier\r\n");
  log_line("now");
  EXPECT_EQ(logged(), "earlier\r\nnow" + std::string(59, ' ') + "\r\n");
}

TEST_F(CallerLogTest, ShowAndLog) {
  kit.capture_output();
  const std::string message(60, 'm');
  show_and_log(message, false);
  EXPECT_EQ(kit.printed(), "");
  // Six blanks of indent leave 62 - 6 = 56 columns, so the last four of the 60 characters are cut.
  EXPECT_EQ(logged(), "      " + message.substr(0, 56) + "\r\n");
  show_and_log("shown", true);
  EXPECT_EQ(kit.printed(), "shown\r\n");
  EXPECT_EQ(kit.row(1), "shown");
}

TEST_F(CallerLogTest, LogThatCannotBeOpenedIsSkipped) {
  set_pcboard_dat(&PcboardDat::caller_log_name, kit.board().path("NO-SUCH-DIR/CALLER.LOG"));
  log_line("lost");
  set_pcboard_dat(&PcboardDat::caller_log_name, kit.board().path("CALLER.LOG"));
  log_line("kept");
  // The lost line is not kept for later: once the log can be opened again, the file holds the new
  // line alone.
  EXPECT_EQ(logged(), "kept" + std::string(58, ' ') + "\r\n");
}

TEST_F(CallerLogTest, ALogOnTheNullDeviceTakesItsLines) {
  // A board may send its log nowhere on purpose.
  set_pcboard_dat(&PcboardDat::caller_log_name, "/dev/null");
  kit.capture_output();
  log_line("gone");
  EXPECT_EQ(kit.row(1), "");
}

TEST_F(CallerLogTest, LogLinesArePrintedWhileThePrinterFlagIsOn) {
  ::setenv("TESLPT1", kit.board().path("printer.out").c_str(), 1);
  set_pcboard_dat(&PcboardDat::printer_number, 1);
  set_caller_field(PcboardSysFields::printer_flag, "-1");
  set_pcboard_dat(&PcboardDat::caller_log_name, "");
  log_line("$NAME$ in");
  // The printed copy has its macros expanded but is not padded to the log's width.
  EXPECT_EQ(kit.printed(), "JOHN DOE in\r\n");
}

}  // namespace
}  // namespace kit::display
