// The utility's command line, one argument a line, run against a small board that is the
// current directory meanwhile. The files the arguments name are kept to that directory: an input
// naming a path elsewhere is passed over, since the utility creates and writes the files it is
// given.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/node_files.h"

int volpix_main(int argc, char** argv);  // the utility's main, renamed for this target

namespace {

bool stays_in_directory(std::string_view argument) {
  return argument.find_first_of("/\\:") == std::string_view::npos && argument != ".." &&
         argument.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the utility tells its user would fill the fuzzer's own output.
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, STDOUT_FILENO);
  close(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"volpix"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && arguments.size() < 9) {
    const std::string_view argument = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), argument.size() + 1));
    if (arguments.size() <= 3 && !stays_in_directory(argument)) return 0;
    arguments.emplace_back(argument);
  }
  // Emptied for each input: a file an earlier input made must not change what this one does.
  static const test_support::TempBoard board;
  for (const auto& entry : std::filesystem::directory_iterator(board.dir()))
    std::filesystem::remove_all(entry.path());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(board.dir());
  board.write("USERNET.DAT", test_support::usernet_file({{'A', "ALICE SMITH", "SPRINGFIELD"},
                                                         {'T', "BOB JONES", "SHELBYVILLE"}}));
  board.write("VOLPIX.DAT", "");
  board.write("DOORID.DAT", "MAIL\r\nMail Door\r\nTW\r\nTradeWars\r\n");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  volpix_main(static_cast<int>(arguments.size()), argv.data());
  std::filesystem::current_path(previous);
  return 0;
}
