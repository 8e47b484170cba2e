#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "project_version.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

struct Program {
  std::string name;
  std::string binary;
};

const Program programs[] = {{"volpix", VOLPIX_BIN}, {"korvane", KORVANE_BIN}};

// Alone on the command line, the options answer at once with exit code 0, write only to standard
// output and leave nothing behind ($door.err, VOLPIX.DAT).
TEST(StandardOptions, HelpAndVersionAnswerAloneAndTouchNothing) {
  for (const Program& program : programs) {
    for (const std::string option : {"-h", "--help", "--version"}) {
      SCOPED_TRACE(program.name + " " + option);
      test_support::TempDir dir;
      test_support::ProcessOptions options;
      options.directory = dir.path();
      options.environment = {"TESCONSOLE=none"};
      test_support::ProcessResult result =
          test_support::run_process(program.binary, {option}, options);
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.errors, "");
      if (option == "--version") {
        EXPECT_EQ(result.output, program.name + " " + std::string(project::version) + "\n");
      } else {
        EXPECT_TRUE(result.output.starts_with("Usage: " + program.name + " <")) << result.output;
      }
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

TEST(StandardOptions, BesideOtherParametersTheyAreOrdinaryParameters) {
  test_support::TempDir dir;
  test_support::ProcessOptions options;
  options.directory = dir.path();
  options.environment = {"TESCONSOLE=none"};
  // Fewer than five parameters: volpix's own usage text and exit code 1, as ever.
  test_support::ProcessResult volpix =
      test_support::run_process(VOLPIX_BIN, {"--help", "x"}, options);
  EXPECT_EQ(volpix.exit_code, 1);
  EXPECT_NE(volpix.output.find("Usage  : VOLPIX"), std::string::npos) << volpix.output;
  // A configuration file named --version that does not exist: a fatal error of the door's own.
  test_support::ProcessResult korvane =
      test_support::run_process(KORVANE_BIN, {"--version", "."}, options);
  EXPECT_EQ(korvane.exit_code, 99);
  EXPECT_TRUE(dir.exists("$door.err"));
}

}  // namespace
