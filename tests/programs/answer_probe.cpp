// A sysop at the local console answers a question through the line editor, then pages through a
// listing of 25 lines with "More:" prompts every 10, and waits for a key before it ends.
// End-to-end tests type on its terminal.
#include <string>

#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"

using kit::session::UserFields;

using namespace kit::terminal;

int main() {
  const char* arguments[] = {"answer_probe", "NONE", "."};
  kit::session::kit_startup(3, arguments);
  kit::session::set_environment(&kit::session::DoorEnvironment::run_mode,
                                'K');  // no time limit, no time note
  kit::session::set_user_field(UserFields::page_length, 10);

  ask("Your name?", "");
  send_line("Answer: [" + line_input().stacked_input.str() + "]");

  reset_line_counter(1);
  for (int line = 1; line <= 25 && !check_more(); ++line) {
    send_line("Line " + std::to_string(line));
  }
  send_line("done");
  get_key();  // the screen stays until the tester has read it
  return 0;
}
