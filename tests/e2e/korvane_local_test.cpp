// The door run by the sysop in local mode on a real terminal, read back through a terminal
// emulator as the sysop sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/support/bbs_fixture.h"
#include "tests/support/pty_screen.h"

namespace {

using namespace std::chrono_literals;

constexpr int bright_green = 10, bright_cyan = 11, bright_yellow = 14, bright_white = 15;

test_support::BoardSetup sample_board() {
  test_support::BoardSetup setup;
  setup.nodes = {
      {' ', "", "", ""},
      {'T', "ALICE SMITH", "SPRINGFIELD", ""},
      {'A', "ABCDEFGHIJKLMNOPQRSTUVWXY", "SHELBYVILLE", ""},
      {'U', "NOBODY", "NOWHERE", " "},  // no node: not listed, the numbers go on
      {'D', "CAROL", "OGDENVILLE", ""},
  };
  setup.activities = {
      {"", ""},
      {"ALICE SMITH", "SPRINGFIELD", "", "03-15-92 (14:35)"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "SHELBYVILLE", "TRADE WARS", "03-15-92 (09:05)"},
      {"", ""},
      {"CAROL", "OGDENVILLE", "ONLY A DOOR", ""},  // a door without a time: no second line
  };
  return setup;
}

class KorvaneLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_board(board, sample_board());
    // An old time stamp shows that the sysop's record was written back.
    utimbuf old{1000000, 1000000};
    utime(board.path("USERS").c_str(), &old);
  }

  std::unique_ptr<test_support::PtyProgram> start() {
    test_support::PtyOptions options;
    options.directory = board.dir();
    return std::make_unique<test_support::PtyProgram>(
        KORVANE_BIN, std::vector<std::string>{"DOOR.CNF", board.dir(), "LOCAL"}, options);
  }

  int row_of(const test_support::VirtualScreen& screen, std::string_view start_text) {
    for (int row = 1; row <= screen.rows(); ++row)
      if (screen.row_text(row).starts_with(start_text)) return row;
    return 0;
  }

  // Waits for the listing's prompt; the row of the listing's header, 0 (and a failure) without
  // either.
  int listing_header(test_support::PtyProgram& door) {
    int header = 0;
    if (door.wait_for_text("Press (Enter) to continue:"))
      header = row_of(door.screen(), "(#)  Activity");
    if (header == 0) ADD_FAILURE() << door.screen().text();
    return header;
  }

  test_support::TempBoard board;
};

TEST_F(KorvaneLocal, ListsTheNodesAndReturnsAfterEnter) {
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  const test_support::VirtualScreen& screen = door->screen();

  int header = row_of(screen, "(#)  Activity");
  ASSERT_NE(header, 0) << screen.text();
  EXPECT_EQ(screen.row_text(header), "(#)  Activity              User                       City");
  EXPECT_EQ(screen.cell(1, header).foreground, bright_green);
  EXPECT_EQ(screen.row_text(header + 1),
            "---  --------------------  -------------------------  ------------------------");
  EXPECT_EQ(screen.cell(1, header + 1).foreground, bright_yellow);

  std::vector<std::string> expected = {
      "  1  No Caller This Node",
      "  2  Transferring a file   ALICE SMITH                SPRINGFIELD",
      "     Time On: 03-15-92 (14:35)",
      "  3  Available for CHAT    ABCDEFGHIJKLMNOPQRSTUVWXY  SHELBYVILLE",
      "     Time On: 03-15-92 (09:05)  Using Door: TRADE WARS",
      "  5  Out of code in DOS    CAROL                      OGDENVILLE",
  };
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(screen.row_text(header + 2 + static_cast<int>(i)), expected[i]) << i;

  int node2 = header + 3;
  for (int column : {3, 6, 28, 55}) EXPECT_EQ(screen.cell(column, node2).foreground, bright_cyan);
  int door_line = header + 6;
  EXPECT_EQ(screen.cell(6, door_line).foreground, bright_cyan);    // Time On:
  EXPECT_EQ(screen.cell(35, door_line).foreground, bright_white);  // Using Door:

  // The sysop's status area holds the two rows below the text window (drawn in a frame of its
  // own, which may follow the prompt's).
  EXPECT_TRUE(door->wait_until([](const test_support::VirtualScreen& s) {
    return !s.row_text(s.rows() - 1).empty() || !s.row_text(s.rows()).empty();
  })) << screen.text();

  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->screen().text();

  struct stat users {};
  ASSERT_EQ(stat(board.path("USERS").c_str(), &users), 0);
  EXPECT_GT(users.st_mtime, 1000000);
  EXPECT_EQ(board.read("USERS").size(), 400u);
  EXPECT_FALSE(board.exists("PCBOARD.SYS"));  // local mode never writes it
}

TEST_F(KorvaneLocal, CallersNamesAndCitiesAreShownAsTheyStand) {
  test_support::BoardSetup setup;
  setup.nodes = {
      {'T', "$@$", "@WAIT@"},
      {'A', "@CLS@", "$NAME$ @X00"},
      {'D', "@X1F", "EVE\x1b[2J\r\n"},
  };
  test_support::write_board(board, setup);
  auto door = start();
  const int header = listing_header(*door);
  ASSERT_NE(header, 0);
  const test_support::VirtualScreen& screen = door->screen();
  const std::vector<std::string> expected = {
      "  1  Transferring a file   $@$                        @WAIT@",
      "  2  Available for CHAT    @CLS@                      $NAME$ @X00",
      "  3  Out of code in DOS    @X1F                       EVE [2J",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = header + 2 + static_cast<int>(i);
    EXPECT_EQ(screen.row_text(row), expected[i]) << screen.text();
    EXPECT_EQ(screen.cell(28, row).foreground, bright_cyan) << row;
    EXPECT_EQ(screen.cell(55, row).foreground, bright_cyan) << row;
  }
  // The door's own texts keep their tokens: the header is still green.
  EXPECT_EQ(screen.cell(1, header).foreground, bright_green);
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
}

TEST_F(KorvaneLocal, SysopKeysActOnTheStatusRows) {
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  const test_support::VirtualScreen& screen = door->screen();
  const int first = screen.rows() - 1, second = screen.rows();
  auto rows_become = [&](const char* key, auto condition) {
    door->type(key);
    EXPECT_TRUE(door->wait_until(condition)) << key << "\n" << screen.text();
  };

  rows_become("\x1bOH", [&](const test_support::VirtualScreen& s) {  // Home: the key help
    return s.row_text(first).starts_with("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In") &&
           s.row_text(second).starts_with("  F2=Lkout F3=Print F4=Page F5=DOS");
  });
  rows_become("\x1b[5~", [&](const test_support::VirtualScreen& s) {  // PgUp: the areas
    return s.row_text(first).ends_with(" M") && s.row_text(second).starts_with(" Areas:");
  });
  rows_become("\x1b[6~", [&](const test_support::VirtualScreen& s) {  // PgDn: the caller
    return s.row_text(second).starts_with("  C1: ") &&
           s.row_text(first).find("P/W: ************") != std::string::npos;
  });
  rows_become("\x1bx", [&](const test_support::VirtualScreen& s) {  // Alt-X: exit after
    return s.row_text(second).ends_with("(Home)=Help") && s.cell(73, first).character == U'X';
  });
  EXPECT_TRUE(screen.cell(73, first).blink);
  rows_become("\x1b[20~", [&](const test_support::VirtualScreen& s) {  // F9: display off
    return !s.contains("(#)  Activity") && s.row_text(first).empty() && s.row_text(second).empty();
  });
  rows_become("\x1b[20~", [&](const test_support::VirtualScreen& s) {  // F9: on again
    return s.row_text(second).ends_with("(Home)=Help");
  });

  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << screen.text();
}

TEST_F(KorvaneLocal, WithoutLocalGraphicsTheListingIsPlain) {
  // A sysop's name far past 255 characters moves no setting after it: line 5 is still line 5.
  const std::vector<std::pair<int, std::string>> boards[] = {
      {{5, " 0"}},
      {{2, std::string(300, 'S')}, {4, "-1"}, {5, " 0"}},
  };
  for (const auto& changes : boards) {
    test_support::BoardSetup setup = sample_board();
    setup.pcboard_dat_changes = changes;
    test_support::write_board(board, setup);
    auto door = start();
    const int header = listing_header(*door);
    ASSERT_NE(header, 0);
    const test_support::VirtualScreen& screen = door->screen();
    // No colour sequences: every line keeps the colour the screen had.
    std::uint8_t plain = screen.cell(1, header).pc_attribute();
    EXPECT_NE(screen.cell(1, header).foreground, bright_green) << changes.size();
    for (int row : {header + 1, header + 2, header + 3, header + 4})
      EXPECT_EQ(screen.cell(1, row).pc_attribute(), plain) << row;
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

TEST_F(KorvaneLocal, ConfigurationOnADeviceEndsTheDoor) {
  // A device never ends: read as the configuration it would hold the door for good.
  test_support::PtyOptions options;
  options.directory = board.dir();
  test_support::PtyProgram door(KORVANE_BIN, {"/dev/zero", board.dir(), "LOCAL"}, options);
  ASSERT_TRUE(door.wait_for_text("Error: [10,000] Can't open: /dev/zero")) << door.screen().text();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(), 99);
}

TEST_F(KorvaneLocal, TheLastScreenStaysOnTheTerminalWithoutTheStatusRows) {
  // The terminal has an alternate screen (xterm): the door draws on the terminal's own, so its
  // last screen is still there once it has ended, and the shell goes on below its text.
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  const test_support::VirtualScreen& screen = door->screen();
  ASSERT_TRUE(door->wait_until([](const test_support::VirtualScreen& s) {
    return s.row_text(s.rows()).find("Help") != std::string::npos;
  })) << screen.text();
  const int prompt = row_of(screen, "Press (Enter) to continue:");
  std::vector<std::string> listing;
  for (int row = 1; row < prompt; ++row) listing.push_back(screen.row_text(row));
  door->type("\r");
  ASSERT_EQ(door->wait_exit(), 0);
  for (int row = 1; row < prompt; ++row)
    EXPECT_EQ(screen.row_text(row), listing[static_cast<std::size_t>(row - 1)]) << screen.text();
  EXPECT_TRUE(screen.contains("(#)  Activity")) << screen.text();
  EXPECT_EQ(screen.row_text(screen.rows() - 1), "") << screen.text();
  EXPECT_EQ(screen.row_text(screen.rows()), "") << screen.text();
  // The prompt is gone after Enter: the shell starts below the listing's last row.
  int last_text = prompt - 1;
  while (last_text > 1 && screen.row_text(last_text).empty()) --last_text;
  EXPECT_TRUE(screen.row_text(last_text).starts_with("  5  Out of code in DOS")) << screen.text();
  EXPECT_EQ(screen.cursor_row(), last_text + 1) << screen.text();
  EXPECT_EQ(screen.cursor_column(), 1);
}

// The sysop is the caller: a terminal that hangs up (a dropped login) ends the session at once,
// and the sysop's record is written back, long before any keyboard time-out.
TEST_F(KorvaneLocal, TerminalHangUpEndsTheSysopsSession) {
  auto door = start();
  ASSERT_TRUE(door->wait_for_text("Press (Enter) to continue:")) << door->screen().text();
  ASSERT_TRUE(door->hang_up());
  EXPECT_EQ(door->wait_exit(3s), 0);
  struct stat users {};
  ASSERT_EQ(stat(board.path("USERS").c_str(), &users), 0);
  EXPECT_GT(users.st_mtime, 1000000);
}

TEST_F(KorvaneLocal, ATerminalBelow80x25IsToldOnceAndTheDoorGoesOn) {
  const std::string notice = "This screen needs 80 x 25; the terminal is 60 x 20";
  test_support::PtyOptions options;
  options.directory = board.dir();
  options.rows = 20;
  options.columns = 60;
  test_support::PtyProgram door(KORVANE_BIN, {"DOOR.CNF", board.dir(), "LOCAL"}, options);
  const test_support::VirtualScreen& screen = door.screen();
  ASSERT_TRUE(door.wait_for_text(notice)) << screen.text();
  EXPECT_NE(screen.row_text(20).find(notice), std::string::npos) << screen.text();
  // The listing goes on beside it; its Enter prompt is on a row this terminal does not show.
  EXPECT_TRUE(door.wait_for_text("Available for CHAT")) << screen.text();
  // After a few seconds the row shows the screen again, and a smaller terminal is not told again.
  EXPECT_TRUE(door.wait_until(
      [](const test_support::VirtualScreen& s) { return !s.contains("needs 80 x 25"); }, 10s))
      << screen.text();
  EXPECT_TRUE(screen.row_text(20).starts_with("     Time On: 03-15-92 (09:05)")) << screen.text();
  door.resize(18, 50);
  door.pump(500ms);
  EXPECT_FALSE(screen.contains("needs 80 x 25")) << screen.text();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(), 0);

  // A terminal that becomes too small is told when it does.
  auto wide = start();
  ASSERT_TRUE(wide->wait_for_text("Press (Enter) to continue:")) << wide->screen().text();
  EXPECT_FALSE(wide->screen().contains("needs 80 x 25")) << wide->screen().text();
  wide->resize(25, 70);
  EXPECT_TRUE(wide->wait_for_text("This screen needs 80 x 25; the terminal is 70 x 25"))
      << wide->screen().text();
  wide->type("\r");
  EXPECT_EQ(wide->wait_exit(), 0);
}

TEST_F(KorvaneLocal, TraceStartsWithTheCallerAndNeverOnTheScreen) {
  struct Case {
    std::string capture;
    bool written;
  } cases[] = {{board.path("TRACE.OUT"), true}, {board.path("NO-SUCH-DIR/TRACE.OUT"), false}};
  for (const Case& c : cases) {
    test_support::PtyOptions options;
    options.directory = board.dir();
    options.environment = {{"TESDEBUG", "ON"}, {"CAPFILE", c.capture}};
    test_support::PtyProgram door(KORVANE_BIN, {"DOOR.CNF", board.dir(), "LOCAL"}, options);
    ASSERT_TRUE(door.wait_for_text("Press (Enter) to continue:")) << door.screen().text();
    // The status row names the caller too, but at the start of the row, not after a time of day.
    const std::string text = door.screen().text();
    for (std::size_t at = text.find(" (Local) SYSOP"); at != std::string::npos;
         at = text.find(" (Local) SYSOP", at + 1))
      EXPECT_FALSE(at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9') << text;
    door.type("\r");
    EXPECT_EQ(door.wait_exit(), 0);
    if (c.written) {
      std::string trace = board.read("TRACE.OUT");
      EXPECT_NE(trace.find(" (Local) SYSOP\r\n"), std::string::npos) << trace;
      EXPECT_EQ(trace.find("(Local)"), 15u) << trace;  // after "MM-DD-YY HH:MM "
    }
  }
}

TEST_F(KorvaneLocal, TooFewParametersShowTheUsage) {
  test_support::PtyOptions options;
  options.directory = board.dir();
  test_support::PtyProgram door(KORVANE_BIN, {"DOOR.CNF"}, options);
  ASSERT_TRUE(door.wait_for_text("(15 second delay) Press (Enter):")) << door.screen().text();
  EXPECT_TRUE(door.screen().contains("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"))
      << door.screen().text();
  EXPECT_TRUE(door.screen().contains("Error:  Invalid command parameters")) << door.screen().text();
  door.type("\r");
  EXPECT_EQ(door.wait_exit(), 99);
}

}  // namespace
