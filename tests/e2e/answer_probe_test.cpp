// The line editor and the "More:" prompt at the sysop's keyboard: a real program on a
// pseudo-terminal, keys typed as a terminal sends them, the screen read back through a terminal
// emulator.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_screen.h"

namespace {

using test_support::PtyProgram;

const std::string probe = std::string(TEST_PROGRAM_DIR) + "/answer_probe";

TEST(AnswerProbe, TypedAnswerAndPagedListing) {
  PtyProgram program(probe, {});
  ASSERT_TRUE(program.wait_for_text("Your name?")) << program.screen().text();
  program.type("abc\x7f");
  program.type("d\r");
  ASSERT_TRUE(program.wait_for_text("Answer: [ABD]")) << program.screen().text();
  EXPECT_EQ(program.screen().row_text(1), "Your name? abd");

  ASSERT_TRUE(program.wait_for_text("More:")) << program.screen().text();
  EXPECT_TRUE(program.screen().contains("Line 10"));
  EXPECT_FALSE(program.screen().contains("Line 11"));
  program.type("y\r");
  ASSERT_TRUE(program.wait_for_text("Line 20")) << program.screen().text();
  ASSERT_TRUE(program.wait_for_text("More:")) << program.screen().text();
  program.type("n\r");
  ASSERT_TRUE(program.wait_for_text("done")) << program.screen().text();
  EXPECT_FALSE(program.screen().contains("Line 21"));
  EXPECT_FALSE(program.screen().contains("More:"));
  program.type("q");
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
