// The sysop's input file (Alt-I): its bytes taken as keys by the caller's prompts, one line of
// answers after another and a "More:" prompt, until the file has ended and the caller leaves.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::FuzzDoor door;
  door.board().write("KEYS.TXT", std::span(data, size));
  if (!kit::terminal::open_input_file(fuzz_support::FuzzDoor::dos_name("KEYS.TXT"))) return 0;
  kit::session::set_user_field(kit::session::UserFields::page_length, 23);
  // Each round takes at least one key; the file's end closes it and the caller leaves then.
  for (int round = 0; round < 64 && !kit::terminal::key_input().session_ending; ++round) {
    kit::terminal::ask("Your choice", "(Enter)=none");
    kit::terminal::reset_line_counter(24);
    kit::terminal::check_more();
    if (!kit::terminal::key_input().input_file_open) break;
  }
  return 0;
}
