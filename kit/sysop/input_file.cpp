#include "kit/sysop/input_file.h"

#include "kit/files/dos_file_layer.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/terminal/text_file.h"

namespace kit::sysop {

void toggle_input_file() {
  namespace terminal = kit::terminal;
  terminal::KeyInputState& keys = terminal::key_input();
  if (keys.input_file_open) {
    keys.input_file_open = false;
    terminal::text_close(keys.input_file);
    return;
  }
  terminal::new_line();
  // The name is the sysop's to give: a caller who answered could have the door read any file
  // to them as their own typing.
  keys.local_keys_only = true;
  terminal::more_prompt("Input from what file:", "(Enter)=none? ");
  keys.local_keys_only = false;
  util::Text& answer = terminal::line_input().stacked_input;
  if (answer.empty()) return;
  // A name that does not exist is passed over in silence: the keyboard stays the input.
  if (kit::files::dos_exists(answer)) {
    terminal::assign_text_file(keys.input_file, answer);
    keys.input_file_open = terminal::text_reset(keys.input_file) == 0;
  }
  answer.clear();
}

}  // namespace kit::sysop
