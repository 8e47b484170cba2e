/*
 * Runs display files, help files and answer translation against small files written to the kit's
 * board, and compares the captured output. Security level, language and graphics mode choose which
 * variant of a file is shown, so they are set before the call. Help tests feed the prompts with
 * stacked input or key presses, which have to be in place first because the call consumes them.
 * The translation fixture builds on the display fixture and reads its result back from the stacked
 * input.
 */
#include "kit/display/display_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/files/dos_memory_blocks.h"
#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/output_test_kit.h"
#include "util/saved_text.h"

namespace kit::display {
namespace {

using session::PcboardSysState;
using session::set_pcboard_sys;

class DisplayFilesTest : public ::testing::Test {
 protected:
  DisplayFilesTest() {
    kit.capture_output();
    set_pcboard_sys(&PcboardSysState::caller_full_name, "JOHN DOE");
  }

  std::string base(std::string_view name) const { return kit.board().path(name); }

  test_support::OutputTestKit kit;
};

TEST_F(DisplayFilesTest, VariantsAreTriedInOrder) {
  kit::session::set_graphics_mode(true);
  set_pcboard_sys(&PcboardSysState::language_extension, ".SPA");
  set_pcboard_sys(&PcboardSysState::current_security, 10);
  // The most specific name comes first. Level 10 replaces the first three characters with "010",
  // graphics mode adds a G and the language adds its extension; the G variants come before those
  // without it, and within each group the language files come first.
  const std::vector<std::string> order = {"010CHATG.SPA", "TESCHATG.SPA", "010CHATG", "TESCHATG",
                                          "010CHAT.SPA",  "TESCHAT.SPA",  "010CHAT",  "TESCHAT"};
  for (const auto& name : order) kit.board().write(name, name + "\r\n");
  for (const auto& name : order) {
    kit.clear_printed();
    show_display_file(base("TESCHAT"));
    // Each file holds its own name, so the output tells which one was picked. The line end in the
    // search keeps "TESCHAT" from matching "TESCHATG". Removing the file afterwards lets the next
    // name in the list win.
    EXPECT_NE(kit.printed().find(name + "\r\n"), std::string::npos) << name;
    std::filesystem::remove(kit.board().path(name));
  }
  kit.clear_printed();
  show_display_file(base("TESCHAT"));
  EXPECT_EQ(kit.printed(), "");
}

TEST_F(DisplayFilesTest, NoSecurityVariantForShortNamesOrNamesWithALevel) {
  set_pcboard_sys(&PcboardSysState::current_security, 10);
  for (const char* name : {"TE1CHAT", "ABC"}) {
    // Dropping three characters gives "010CHAT" for "TE1CHAT" and plain "010" for "ABC". Both
    // level files exist, so a lookup that tried them would print "level" instead.
    std::string level_name = std::string("010") + (name + 3);
    kit.board().write(level_name, "level\r\n");
    kit.board().write(name, "plain\r\n");
    kit.clear_printed();
    show_display_file(base(name));
    EXPECT_NE(kit.printed().find("plain"), std::string::npos) << name;
  }
}

TEST_F(DisplayFilesTest, LineHandling) {
  std::string long_line(500, 'w');
  // The first $NOMACS$ turns expansion off and the second turns it on again, and both leave an
  // empty line behind. The 500 characters must come out whole, and 0x1A ends the file. The literal
  // is split after \x1a because the "af" of "after" would otherwise be read as more hex digits.
  kit.board().write("SCREEN", "Hi $NAME$\r\n$NOMACS$\r\nraw $NAME$\r\n$NOMACS$\r\nback $NAME$\r\n" +
                                  long_line +
                                  "\r\nlast line\x1a"
                                  "after the end");
  show_display_file(base("SCREEN"));
  EXPECT_EQ(kit.printed(),
            "Hi JOHN DOE\r\n\r\nraw $NAME$\r\n\r\nback JOHN DOE\r\n" + long_line + "\r\nlast line");
}

TEST_F(DisplayFilesTest, ColourCodesAreConvertedAsTheLineIsRead) {
  kit::session::set_graphics_mode(true);
  // Colour codes are still converted after $NOMACS$, unlike the $ macros. A bare LF in the file is
  // shown as CR LF.
  kit.board().write("COLOURS", "$NOMACS$\n@X1Fblue@X07\n");
  show_display_file(base("COLOURS"));
  EXPECT_EQ(kit.printed(), "\x1b[0m\r\n\x1b[0;1;44mblue\x1b[0m\r\n");
}

// Codes that end where a line is cut into pieces, where the file's buffer is read again, after a
// skipped CR, or that an earlier code's removal brings together.
TEST_F(DisplayFilesTest, ColourCodesAtPieceAndBufferEdges) {
  kit::session::set_graphics_mode(true);
  const std::string blue = "\x1b[0;1;44m";
  const std::string a196(196, 'a'), a198(198, 'a'), x4085(4085, 'x');
  struct Case {
    std::string text;
    std::string shown;
  };
  // In the first case the code ends at character 196 + 4 = 200 and is converted; in the second it
  // would end at 202, is split after "@X" and stays text. Removing @X00 leaves "@X1F", which is
  // then converted in turn. In the last case $NOMACS$ and its LF take 9 bytes, so 9 + 4085 = 4094
  // puts "@X" at the end of the first 4096 bytes and "1F" at the start of the next.
  const Case cases[] = {
      {a196 + "@X1Fb", a196 + blue + "b"},
      {a198 + "@X1Fb", a198 + "@X1Fb"},
      {"@@X00X1Fc", blue + "c"},
      {"@X1\rFd", blue + "d"},
      {"e@X", "e@X"},
      {x4085 + "@X1Ff", x4085 + blue + "f"},
  };
  for (const Case& c : cases) {
    // The closing @X1F has no line end after it, which checks that a code at the very end of the
    // file is converted too.
    kit.board().write("EDGES", "$NOMACS$\n" + c.text + "\r\n@X1F");
    kit.clear_printed();
    show_display_file(base("EDGES"));
    EXPECT_EQ(kit.printed(), "\x1b[0m\r\n" + c.shown + "\r\n" + blue) << c.text.substr(0, 20);
  }
}

TEST_F(DisplayFilesTest, ClosingScreenBlanksLeadingSemicolons) {
  kit.board().write("BYE", ";Bye $NAME$\r\nx;y\r\n");
  display_file(base("BYE"), display_mode_closing);
  // A semicolon in the first column is replaced by one blank, so the text keeps its position; the
  // one inside "x;y" stays.
  EXPECT_EQ(kit.printed(), " Bye JOHN DOE\r\nx;y\r\n");
}

TEST_F(DisplayFilesTest, NoMemoryForTheBuffer) {
  kit.board().write("SCREEN", "text\r\n");
  session::set_pcboard_dat(&session::PcboardDat::caller_log_name, kit.board().path("CALLER.LOG"));
  // Takes DOS memory until less than 16 bytes are left in one block. The cap of 65520 is the
  // largest multiple of 16 that fits the 16-bit size, so the cast loses nothing.
  for (files::DosBlock block; files::dos_largest_block() >= 16;) {
    files::dos_getmem(block, static_cast<std::uint16_t>(
                                 std::min<std::uint32_t>(files::dos_largest_block(), 65520)));
  }
  show_display_file(base("SCREEN"));
  EXPECT_EQ(kit.printed(), "Can't allocate DISPLAY_FILE buffer!\r\n");
  EXPECT_NE(kit.board().read("CALLER.LOG").find("Can't allocate DISPLAY_FILE buffer!"),
            std::string::npos);
}

// A line with ":" starts a topic, and "~" on its own stops for the topic prompt.
constexpr std::string_view help_file =
    "Intro\r\n"
    "~\r\n"
    ":FILES\r\n"
    "Files help\r\n"
    "~~\r\n"
    ":MAIL\r\n"
    "Mail help\r\n"
    "~~\r\n";

TEST_F(DisplayFilesTest, HelpTopicGivenWithTheRequest) {
  kit.board().write("HELP", help_file);
  // "FIL" is enough to find ":FILES". The topic is shown before the intro, which the order check
  // below relies on.
  terminal::set_stacked_input("FIL");
  kit.press_keys("\r\r");  // the Enter pause after the topic, then no topic at the prompt
  show_help_file(base("HELP"));
  std::string printed = kit.printed();
  EXPECT_NE(printed.find("Files help"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Mail help"), std::string::npos) << printed;
  EXPECT_LT(printed.find("Files help"), printed.find("Intro")) << printed;
  EXPECT_NE(printed.find("Topic:"), std::string::npos) << printed;
}

TEST_F(DisplayFilesTest, HelpTopicChosenAtThePromptIsUpperCased) {
  kit.board().write("HELP", help_file);
  kit.press_keys("mail\r\r\r");
  show_help_file(base("HELP"));
  std::string printed = kit.printed();
  EXPECT_NE(printed.find("Mail help"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Files help"), std::string::npos) << printed;
}

TEST_F(DisplayFilesTest, UnknownHelpTopicShowsTheFileFromItsStart) {
  kit.board().write("HELP", help_file);
  terminal::set_stacked_input("NOPE");
  kit.press_keys("\r");
  show_help_file(base("HELP"));
  std::string printed = kit.printed();
  std::size_t sorry = printed.find("Sorry, help topic not available.");
  ASSERT_NE(sorry, std::string::npos) << printed;
  // Searching from the apology onwards proves that the file is shown after it, not before.
  EXPECT_NE(printed.find("Intro", sorry), std::string::npos) << printed;
}

TEST_F(DisplayFilesTest, TopicPromptOnTheLastLineWithoutALineEndFindsTheTopic) {
  kit.board().write("HELP", "Intro\r\n:MAIL\r\nMail help\r\n~");
  kit.press_keys("mail\r\r");  // the topic, then nothing at the subtopic prompt
  show_help_file(base("HELP"));
  std::string printed = kit.printed();
  EXPECT_EQ(printed.find("Sorry"), std::string::npos) << printed;
  std::size_t topic = printed.find("[MAIL] Subtopic:");
  ASSERT_NE(topic, std::string::npos) << printed;
  // The search starts at "Topic:" to find the copy shown after the caller's choice. "Subtopic:"
  // cannot match it by accident, since its t is lower case.
  EXPECT_LT(printed.find("Mail help", printed.find("Topic:")), topic) << printed;
}

class AnswerTranslationTest : public DisplayFilesTest {
 protected:
  AnswerTranslationTest() {
    kit.board().write("ACCESS.LST", "");
    session::set_pcboard_dat(&session::PcboardDat::access_list, kit.board().path("ACCESS.LST"));
    kit.board().write("HELPMORE", "more help\r\n");
    // A table line holds a minimum level, the answer and its replacement, parted by blanks or a
    // comma, and ";" starts a comment. DISP- names a file to show before the rest of the line
    // becomes the answer. GONE is never written, so that request must fail.
    kit.board().write("TESXMORE",
                      "; level answer replacement\r\n"
                      "20 H DISP-" +
                          kit.board().path("HELPMORE") +
                          " Y\r\n"
                          "10,Q   STOP   ; comment\r\n"
                          "10 G DISP-" +
                          kit.board().path("GONE") + " N\r\n");
  }

  // Stacked input carries both the question and the result: xlat_answer rewrites it in place, and
  // an answer without a match is returned as it was.
  std::string translate(std::string_view answer, std::uint16_t security,
                        std::string_view table = "TESXMORE") {
    set_pcboard_sys(&PcboardSysState::current_security, security);
    terminal::set_stacked_input(answer);
    xlat_answer(kit.board().path(table));
    return terminal::line_input().stacked_input.str();
  }
};

TEST_F(AnswerTranslationTest, Translations) {
  struct Case {
    const char* answer;
    std::uint16_t security;
    const char* result;
  } cases[] = {{"H", 10, "H"}, {"Q X", 10, "STOP X"}, {"q", 10, "q"}, {"", 10, ""}};
  // H needs level 20, so it stays at level 10. Only the first word is matched, which keeps the X
  // in "STOP X", and lower case "q" does not match "Q".
  for (const auto& c : cases) EXPECT_EQ(translate(c.answer, c.security), c.result) << c.answer;
  EXPECT_EQ(translate("Q", 10, "MISSING"), "Q");
  EXPECT_EQ(kit.printed(), "");
}

TEST_F(AnswerTranslationTest, DisplayRequests) {
  EXPECT_EQ(translate("H", 20), "Y");
  EXPECT_NE(kit.printed().find("more help"), std::string::npos) << kit.printed();
  // Level 20 also satisfies a line for level 10. The replacement is made even though the file
  // cannot be shown.
  EXPECT_EQ(translate("G", 20), "N");
  EXPECT_NE(kit.printed().find("Rejected DISP request: " + kit.board().path("GONE")),
            std::string::npos)
      << kit.printed();
}

TEST_F(AnswerTranslationTest, MatchIsNotedInTheDebugTrace) {
  session::set_resource_name(&session::ResourceFiles::capture_file_name,
                             kit.board().path("TRACE.TXT"));
  files::open_debug_trace();
  translate("Q X", 10);
  files::close_debug_trace();
  // The trace notes the matched word alone as the source but the whole rewritten input as the
  // result.
  EXPECT_NE(kit.board().read("TRACE.TXT").find("[xlat: from=Q to=STOP X]"), std::string::npos);
}

TEST_F(AnswerTranslationTest, LanguageTableIsPreferred) {
  set_pcboard_sys(&PcboardSysState::language_extension, ".SPA");
  kit.board().write("TESXMORE.SPA", "0 Q PARA\r\n");
  // The plain table would give "STOP" here, so "PARA" shows that the .SPA table was read instead.
  EXPECT_EQ(translate("Q", 10), "PARA");
}

}  // namespace
}  // namespace kit::display
