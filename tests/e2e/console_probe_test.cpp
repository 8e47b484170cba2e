// The local console as the sysop sees it: a real program on a pseudo-terminal, its screen read
// back through a terminal emulator, keys typed as a terminal sends them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_screen.h"

namespace {

using test_support::PtyOptions;
using test_support::PtyProgram;

const std::string probe = std::string(TEST_PROGRAM_DIR) + "/console_probe";

// The program runs as a process of its own, so nothing on its screen is looked at until READY 23
// has arrived. Cells are named column first, then row, both counted from 1: in "RED BLUE  plain"
// the B stands at column 5 and the l at column 12.
TEST(ConsoleProbe, ColoursCursorMovesAndCharactersArriveAsShown) {
  PtyProgram program(probe, {});
  ASSERT_TRUE(program.wait_for_text("READY 23")) << program.screen().text();
  auto& screen = program.screen();
  EXPECT_EQ(screen.row_text(1), "RED BLUE  plain");
  // A PC attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit
  // 7, so 0x17 is background 1 with foreground 7.
  EXPECT_EQ(screen.cell(1, 1).pc_attribute(), 0x0C);  // light red on black
  EXPECT_EQ(screen.cell(5, 1).pc_attribute(), 0x17);  // grey on blue
  EXPECT_EQ(screen.cell(12, 1).pc_attribute(), 0x07);
  EXPECT_EQ(screen.row_text(2), "╔══╗ ↑↓→▲");
  EXPECT_EQ(screen.row_text(3), "╚══╝ ░▒▓█");
  EXPECT_EQ(screen.row_text(5), "    five");
  EXPECT_EQ(screen.row_text(10), "                   ten-twenty!blink");
  EXPECT_EQ(screen.cell(30, 10).pc_attribute(), 0x07);  // "!" after the restored cursor
  const auto blink = screen.cell(31, 10);
  EXPECT_TRUE(blink.blink);
  // 0x80 for blink plus 0x0E for yellow.
  EXPECT_EQ(blink.pc_attribute(), 0x8E);  // blinking yellow on black
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleProbe, ATerminalWithoutColoursIsAMonochromeScreen) {
  PtyOptions options;
  options.environment = {{"TERM", "vt100"}};
  PtyProgram program(probe, {}, options);
  ASSERT_TRUE(program.wait_for_text("READY 23")) << program.screen().text();
  const auto blue = program.screen().cell(5, 1);  // written after ESC[0;44m
  EXPECT_TRUE(blue.reverse);
  // The blue background turns into reverse video: foreground 0 on background 7.
  EXPECT_EQ(blue.pc_attribute(), 0x70);
  EXPECT_TRUE(program.screen().cell(1, 1).bold);  // ESC[0;1;31m: bright, no colour
  EXPECT_FALSE(program.screen().cell(1, 1).reverse);
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleProbe, TypedKeysArriveAsBiosCodes) {
  struct Case {
    const char* typed;
    // What the probe prints for the key: one number for a character, or 0 and the scan code for an
    // extended key, so F1 gives "0 59".
    const char* codes;
  };
  const Case cases[] = {
      {"\x1bOP", "0 59"}, {"\x1b[21~", "0 68"}, {"\x1b[1;2P", "0 84"}, {"\x1bx", "0 45"},
      {"\x1b[A", "0 72"}, {"\x1bOB", "0 80"},   {"\x1b[5~", "0 73"},   {"\x1b[6~", "0 81"},
      {"\x1b[H", "0 71"}, {"\x1b[3~", "0 83"},  {"a", "97"},           {"\r", "13"},
      {"\x7f", "8"},
  };
  PtyProgram program(probe, {});
  ASSERT_TRUE(program.wait_for_text("READY"));
  std::string expected = "codes:";
  // The expected line grows with each key ("codes: 0 59", then "codes: 0 59 0 68"), so a code too
  // many or too few fails at the next key at the latest. The finished line is 75 characters long;
  // further cases soon take it past an 80-column row.
  for (const Case& c : cases) {
    program.type(c.typed);
    expected += std::string(" ") + c.codes;
    ASSERT_TRUE(program.wait_for_text(expected)) << c.codes << "\n" << program.screen().text();
  }
  // Esc alone is a key of its own, and so is the Esc that starts a sequence after it.
  program.type("\x1b");
  expected += " 27";
  // Nothing more is typed until the lone Esc has been reported, or its byte could be read together
  // with those that follow.
  ASSERT_TRUE(program.wait_for_text(expected)) << program.screen().text();
  // The first Esc gives 27; the second opens the cursor-left sequence, which gives 0 75.
  program.type("\x1b\x1b[D");
  expected += " 27 0 75";
  ASSERT_TRUE(program.wait_for_text(expected)) << program.screen().text();
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleProbe, TypedUtf8ArrivesAsTheCharactersTheScreenShows) {
  PtyProgram program(probe, {});
  ASSERT_TRUE(program.wait_for_text("READY"));
  // "½", "€" (no such character on the PC), "!", "╔".
  program.type("\xc2\xbd\xe2\x82\xac!\xe2\x95\x94");
  // In code page 437 "½" is 171 and "╔" is 201. The euro sign leaves no code behind, and the 33
  // after it shows that the next character is still read whole.
  EXPECT_TRUE(program.wait_for_text("codes: 171 33 201")) << program.screen().text();
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleProbe, TextAreaFollowsTheScreenHeightUnlessOutputGoesThroughTheBios) {
  struct Case {
    int rows;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* ready;
  };
  // The area is two rows less than the screen and stops growing at 50 rows, so 60 give 48 as well.
  // /BIO within PCB, or OVCRT set to 1, keeps it at 23 on a 43-row screen; /bio in lower case does
  // not.
  const Case cases[] = {
      {25, {}, "READY 23"},
      {43, {}, "READY 41"},
      {50, {}, "READY 48"},
      {60, {}, "READY 48"},
      {43, {{"PCB", "/FOO/BIO"}}, "READY 23"},
      {43, {{"PCB", "/bio"}}, "READY 41"},
      {43, {{"OVCRT", "1"}}, "READY 23"},
  };
  for (const Case& c : cases) {
    PtyOptions options;
    options.rows = c.rows;
    options.environment = c.environment;
    PtyProgram program(probe, {}, options);
    EXPECT_TRUE(program.wait_for_text(c.ready)) << c.rows << "\n" << program.screen().text();
    program.type("q");
    EXPECT_EQ(program.wait_exit(), 0);
  }
}

TEST(ConsoleProbe, TerminalSettingsComeBackOnEveryWayOut) {
  // The terminal's settings come back, and the program's last screen stays on it (the terminal's
  // alternate screen is not used) with the cursor below its text.
  struct Case {
    const char* key;
    int exit_code;
    const char* last_text;
    int cursor_row;
  };
  // Only q prints a farewell, which puts the cursor lower. The other two exits add no text, so
  // READY 23 is looked for again.
  const Case cases[] = {{"q", 0, "bye", 17}, {"x", 99, "READY 23", 13}, {"f", 99, "READY 23", 13}};
  for (const Case& c : cases) {
    PtyProgram program(probe, {});
    const termios& before = program.initial_settings();
    ASSERT_TRUE(program.wait_for_text("READY 23"));
    // Without this check, a program that never touched the settings would pass the comparisons
    // below.
    EXPECT_FALSE(program.settings().c_lflag & ICANON);  // the console runs the terminal raw
    program.type(c.key);
    EXPECT_EQ(program.wait_exit(), c.exit_code) << c.key;
    // Read only after the exit, when the program has had its last chance to put the settings back.
    const termios after = program.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.key;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.key;
    EXPECT_EQ(after.c_oflag, before.c_oflag) << c.key;
    EXPECT_TRUE(program.screen().contains("READY 23")) << c.key << "\n" << program.screen().text();
    EXPECT_TRUE(program.screen().contains(c.last_text)) << c.key << "\n" << program.screen().text();
    EXPECT_EQ(program.screen().cursor_row(), c.cursor_row) << c.key;
  }
}

TEST(ConsoleProbe, ResizingTheTerminalRedrawsTheScreen) {
  PtyProgram program(probe, {});
  ASSERT_TRUE(program.wait_for_text("READY 23"));
  program.resize(30, 100);
  // This goes to the emulator alone; the program does not learn that its screen was cleared.
  program.screen().feed("\x1b[H\x1b[2J");  // forget what was shown: only a redraw brings it back
  EXPECT_TRUE(program.wait_for_text("READY 23")) << program.screen().text();
  EXPECT_EQ(program.screen().row_text(2), "╔══╗ ↑↓→▲");
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(ConsoleProbe, TheConsoleIsNeverTheCallersLine) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    const char* shown;
  };
  // A port on the terminal, whether named /dev/tty, stdio or fd:0, leaves no console, whichever
  // port it is and whatever options follow the comma. Ports on /dev/null and fd:99 are not the
  // terminal, so the last case keeps /dev/tty.
  const Case cases[] = {
      {{}, "console=[/dev/tty]"},
      {{{"TESCONSOLE", "none"}}, "console=[]"},
      {{{"TESCONSOLE", "/dev/null"}}, "console=[/dev/null]"},
      {{{"TESCOM1", "/dev/tty"}}, "console=[]"},
      {{{"TESCOM2", "stdio"}}, "console=[]"},
      {{{"TESCOM3", "fd:0"}}, "console=[]"},
      {{{"TESCOM4", "stdio,telnet"}}, "console=[]"},
      {{{"TESCOM1", "stdio,utf8"}}, "console=[]"},
      {{{"TESCOM3", "/dev/tty,cp437"}}, "console=[]"},
      {{{"TESCOM1", "/dev/null"}, {"TESCOM2", "fd:99"}}, "console=[/dev/tty]"},
  };
  for (const Case& c : cases) {
    PtyOptions options;
    options.environment = c.environment;
    // With "choice" the probe ends without a key being typed.
    PtyProgram program(probe, {"choice"}, options);
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_TRUE(program.screen().contains(c.shown)) << c.shown << "\n" << program.screen().text();
  }
}

}  // namespace
