// Runs one way of ending through the fatal-error path, in the current directory, so that tests
// can watch the real program end: the error log, the local screen and the exit code.
//   fatal_probe message TEXT        fatal_error(TEXT) in a local session
//   fatal_probe remote TEXT         the same for a caller on the serial line
//   fatal_probe error TEXT          error_exit(TEXT)
//   fatal_probe load NAME RECORD    load_record of a 400-byte record
//   fatal_probe store NAME RECORD   store_record of a 400-byte record
//   fatal_probe fault               a write to memory that may not be written
//   fatal_probe heap                an allocation the heap cannot give
//   fatal_probe exception           an exception nobody catches
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* door_argv[] = {"fatal_probe", "NONE", "."};
  kit::session::kit_startup(3, door_argv);
  kit::files::install_error_hooks();
  kit::session::set_environment(&kit::session::DoorEnvironment::door_title, "Probe");

  const std::string_view action = argv[1];
  const char* text = argc > 2 ? argv[2] : "";
  std::array<std::uint8_t, 400> record{};
  auto record_number = [&] {
    return static_cast<std::uint16_t>(argc > 3 ? std::atoi(argv[3]) : 0);
  };

  if (action == "message") kit::files::fatal_error(text);
  if (action == "remote") {
    kit::session::set_pcboard_sys(&kit::session::PcboardSysState::local_caller, false);
    kit::files::fatal_error(text);
  }
  if (action == "error") kit::files::error_exit(text);
  if (action == "load") kit::files::load_record(text, record_number(), record.data(), 400);
  if (action == "store") kit::files::store_record(text, record_number(), record.data(), 400);
  if (action == "fault") {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
  }
  if (action == "heap") {
    volatile std::size_t huge = std::size_t{1} << 60;
    char* block = new char[huge];
    std::printf("%p\n", static_cast<void*>(block));
  }
  if (action == "exception") throw std::runtime_error("nobody catches this");
  return 0;
}
