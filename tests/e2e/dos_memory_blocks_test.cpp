// Running out of DOS memory as the sysop sees it on the local console.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string probe = std::string(TEST_PROGRAM_DIR) + "/dos_getmem_probe";

TEST(DosMemoryBlocks, OutOfMemoryShowsTheLargestBlockAndEnds99) {
  test_support::TempDir board;
  test_support::PtyOptions options;
  // 64 KiB: the first 40000 bytes fit, and 25504 bytes are left after them and their control
  // paragraphs (4096 - 1 - 2500 - 1 = 1594 paragraphs).
  options.environment = {{"TESMEM", "64"}};
  options.directory = board.path();
  test_support::PtyProgram program(probe, {"40000", "40000"}, options);
  EXPECT_EQ(program.wait_exit(), 99);
  const std::string& shown = program.output();
  EXPECT_NE(shown.find("dos_getmem: Can't allocate 40000 bytes."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Largest available block is 25504 bytes."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("all taken"), std::string::npos);
  // Still on the sysop's terminal after it is given back.
  EXPECT_TRUE(program.screen().contains("dos_getmem: Can't allocate 40000 bytes."))
      << program.screen().text();
  // Not the fatal-error path: no error log.
  EXPECT_FALSE(board.exists("$door.err"));
}

}  // namespace
