// The caller's keys end to end: a line of answers typed at a prompt, taken word by word, then
// pages of output whose "More:" prompts read the rest of the keys through the answer table
// TESXMORE.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  fuzz_support::FuzzDoor door;
  door.board().write("TESXMORE", parts[0]);
  door.board().write("ACCESS.LST", "");
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::access_list,
                                fuzz_support::FuzzDoor::dos_name("ACCESS.LST"));
  kit::session::set_user_field(kit::session::UserFields::page_length, 23);
  door.type_ahead(parts[1]);

  kit::terminal::ask("Which nodes", "(Enter)=all");
  for (int word = 0; word < 16 && !kit::terminal::line_input().stacked_input.empty(); ++word)
    kit::terminal::take_answer();
  for (int line = 0; line < 200 && !kit::terminal::check_more(); ++line) {
    kit::terminal::show_text("A line of the listing");
    kit::terminal::new_line();
  }
  kit::terminal::wait_for_enter();
  return 0;
}
