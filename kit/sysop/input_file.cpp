#include "kit/sysop/input_file.h"

#include "kit/files/dos_file_layer.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"

namespace kit::sysop {

void toggle_input_file() {
  namespace terminal = kit::terminal;
  if (terminal::key_input().input_file_open) {
    terminal::close_input_file();
    return;
  }
  terminal::new_line();
  // The name is the sysop's to give: a caller who answered could have the door read any file
  // to them as their own typing.
  terminal::set_local_keys_only(true);
  terminal::more_prompt("Input from what file:", "(Enter)=none? ");
  terminal::set_local_keys_only(false);
  const util::Text& answer = terminal::line_input().stacked_input;
  if (answer.empty()) return;
  // A name that does not exist is passed over in silence: the keyboard stays the input.
  if (kit::files::dos_exists(answer)) terminal::open_input_file(answer);
  terminal::clear_stacked_input();
}

}  // namespace kit::sysop
