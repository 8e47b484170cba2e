/*
 * Runs a loop that takes one key at a time from either side and echoes it to both, wrapping lines
 * as it goes. The chat_active flag is set for the length of the loop and keeps a second chat from
 * starting inside the first. Each turn passes the key before to echo_key, which needs it to tell
 * where a word begins.
 */
#include "kit/sysop/sysop_chat.h"

#include <cstdint>

#include "kit/display/caller_log.h"
#include "kit/display/display_files.h"
#include "kit/session/pcboard_sys.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/text_file.h"

namespace kit::sysop {
namespace {

using kit::session::PcboardSysFields;

namespace terminal = kit::terminal;

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_line_feed = 10;
constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_ctrl_z = 26;
constexpr std::uint8_t key_escape = 27;
constexpr std::uint8_t key_space = 32;
constexpr std::uint8_t key_delete = 127;

// A word that starts past this column goes to the next line; nothing is written past the last.
constexpr int word_wrap_column = 68;
constexpr int last_chat_column = 78;

// The activity letter the status row shows while the door waits for a chat key.
constexpr char chatting_letter = '7';

void echo_key(std::uint8_t key, std::uint8_t previous) {
  const int column = terminal::local_x();
  switch (key) {
    case key_line_feed:
    case key_ctrl_z:
    case key_escape:
    case terminal::key_none:
    case terminal::key_session_over:
      break;
    case key_space:
      // At the end of the line the space turns into the line break, so the next line does not
      // start with a blank.
      if (column > last_chat_column) {
        terminal::new_line();
      } else {
        terminal::send_space();
      }
      break;
    case key_backspace:
    case key_delete:
      // Steps back, blanks the character and steps back again. It stops at column 1 and does not
      // return to the line above.
      if (column > 1) terminal::send_text("\b \b");
      break;
    case key_enter:
      terminal::new_line();
      break;
    default:
      // A word that would start at column 69 goes to a new line; one begun at 60 runs on to column
      // 78 and is broken there.
      if ((previous == key_space && column > word_wrap_column) || column > last_chat_column)
        terminal::new_line();
      terminal::send_char(static_cast<char>(key));
      break;
  }
}

}  // namespace

void sysop_chat() {
  const terminal::KeyInputState& keys = terminal::key_input();
  if (keys.chat_active) return;
  terminal::set_chat_active(true);
  // A blanked local screen would hide the chat from the sysop. Nothing below switches it off
  // again.
  kit::session::set_flag(PcboardSysFields::display_flag, true);

  terminal::new_line();
  terminal::new_line();
  // Written to the local console only, since Esc from the caller does not end the chat.
  terminal::text_write(terminal::console_output(), "Press (ESC) to exit chat mode.  ");
  kit::display::show_and_log("Sysop CHAT active at @SYSTIME@", true);
  kit::display::show_display_file("TESCHAT");

  // Not a space, so the first key does not count as the start of a word after one.
  std::uint8_t key = '?';
  for (;;) {
    // Starts the line count afresh on each key, so a long chat does not run into a More prompt.
    terminal::reset_line_counter(1);
    set_activity_letter(chatting_letter);
    const std::uint8_t previous = key;
    key = terminal::get_key();
    // The caller's typing shows in white, the sysop's in green.
    terminal::show_text(keys.remote_input ? "$WHITE$" : "$GREEN$");
    echo_key(key, previous);
    if ((key == key_escape && !keys.remote_input) || key == terminal::key_session_over) break;
  }

  terminal::new_line();
  kit::display::show_and_log("Sysop CHAT ended at @SYSTIME@", true);
  terminal::new_line();
  // Cleared last, so the closing lines still count as part of the chat.
  terminal::set_chat_active(false);
}

}  // namespace kit::sysop
