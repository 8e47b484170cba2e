// The "More:" prompt with its help file (topics and subtopics) and its answer table: the help
// TESMORE, the table TESXMORE and the keys the caller types, one after the other.
#include "fuzz/support/fuzz_door.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/user_record.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "util/saved_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 3);
  fuzz_support::FuzzDoor door;
  door.board().write("TESMORE", parts[0]);
  door.board().write("TESXMORE", parts[1]);
  // A display file the table asks for is checked against a list that lets every file through.
  door.board().write("ACCESS.LST", "");
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::access_list,
                                fuzz_support::FuzzDoor::dos_name("ACCESS.LST"));
  door.type_ahead(parts[2]);

  // A page is full: the prompt comes up.
  kit::session::set_user_field(kit::session::UserFields::page_length, 23);
  kit::terminal::reset_line_counter(24);
  kit::terminal::check_more();
  return 0;
}
