/*
 * Prints single characters through a BIOS-style port call and checks which host file each one
 * reaches as TESLPT2 changes between calls. The files are read only after printer_close_all, so
 * that everything printed has reached them.
 */
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

TEST(PrinterTest, PortsPrintIntoTheirHostFilesOrTimeOut) {
  std::string pattern = (std::filesystem::temp_directory_path() / "printer-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer that data() gives.
  std::filesystem::path dir = ::mkdtemp(pattern.data());
  auto first = dir / "lpt2-a", second = dir / "lpt2-b";
  ::setenv("TESLPT2", first.c_str(), 1);
  // Ports count from 0, so 1 is LPT2; the mask ignores the other status bits.
  EXPECT_EQ(printer_print_char(1, 'a') & printer_time_out, 0);
  EXPECT_EQ(printer_print_char(1, 'b') & printer_time_out, 0);
  ::setenv("TESLPT2", second.c_str(), 1);  // the port follows its setting
  EXPECT_EQ(printer_print_char(1, 'c') & printer_time_out, 0);
  ::unsetenv("TESLPT2");
  EXPECT_NE(printer_print_char(1, 'd') & printer_time_out, 0);
  ::setenv("TESLPT2", (dir / "missing" / "x").c_str(), 1);
  EXPECT_NE(printer_print_char(1, 'e') & printer_time_out, 0);
  ::unsetenv("TESLPT2");
  printer_close_all();

  auto contents = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(contents(first), "ab");
  EXPECT_EQ(contents(second), "c");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
