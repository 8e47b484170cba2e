/*
 * Decides before a listing line whether the caller's page is full, asks whether to go on, and
 * reads the answers to question prompts. check_more compares the shared line counter, which
 * new_line raises, with the page length and leaves the asking to ask_more. Prompts go out through
 * prompt_text, and read_answer brings the reply into stacked_input, from which take_answer lifts
 * one word. The counter also carries the outcome: once it holds the stopped code, later check_more
 * calls return true without asking until something resets it.
 */
#include "kit/terminal/more_prompts.h"

#include <algorithm>

#include "kit/display/display_files.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "util/text.h"

namespace kit::terminal {

using kit::session::UserFields;

namespace {

constexpr std::string_view more_text = "More:";
constexpr std::string_view more_options = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";

using PromptText = util::BoundedString<80>;

// The record's page length, shortened to a window the caller's line tells of where that is
// shorter, so that "More:" comes before the text scrolls off.
int caller_page_length(int recorded) {
  // Keeps one row of a known window back: 24 rows with a recorded length of 50 give 23, while a
  // recorded 20 stays 20. Zero rows leave the record as it is, and a one-row window gives 1, not
  // 0.
  const int rows = caller_window_rows();
  return rows > 0 && rows - 1 < recorded ? std::max(rows - 1, 1) : recorded;
}

bool starts_with(const util::Text& text, char c) {
  return !text.empty() && text.front() == c;
}

// Cuts a trailing " NS" (or ";NS") off the answer line and makes what follows non-stop.
void take_nonstop_suffix() {
  const std::string_view line = line_input().stacked_input.view();
  std::size_t at = line.find(" NS");
  if (at == std::string_view::npos) at = line.find(";NS");
  // Only a match that ends the line counts: "5 NS" matches at 1 and has length 4, so "5" remains.
  // A bare "NS" has no separator and stays for ask_more to recognise.
  if (at != std::string_view::npos && line.size() == at + 3) {
    set_stacked_input(line.substr(0, at));
    reset_line_counter(line_counter_nonstop);
  }
}

// The answers of one "More:" prompt; true means stop the listing. saved_input is what
// stacked_input goes back to afterwards.
bool ask_more(util::Text& saved_input) {
  const LineInputState& input = line_input();
  for (;;) {
    files::count_input_error(20);
    reset_line_counter(1);
    if (session::door_environment().run_mode != 'K') session::show_time_left();
    more_prompt(more_text, more_options);
    reset_line_counter(1);
    take_answer();
    const util::Text& answer = input.answer;
    if (answer.empty() || answer.front() == 'Y') return false;
    // answer refers to the live field, so the tests below see the "NO" set here. With "R 5", "R"
    // is taken and pushed back, and saved_input then receives both words.
    if (!starts_with(answer, 'N') && !starts_with(answer, 'F') && !starts_with(answer, '?')) {
      // The word stops the listing and becomes the answer to the next prompt.
      push_back_answer();
      set_answer("NO");
    }
    if (starts_with(answer, 'N') || key_input().session_ending) {
      if (answer.size() > 1 && answer[1] == 'S') {
        reset_line_counter(line_counter_nonstop);
        return false;
      }
      // Words typed after the refusal replace the answers saved before the listing; with none left
      // over, the earlier ones survive.
      if (!input.stacked_input.empty()) saved_input = input.stacked_input;
      reset_line_counter(line_counter_stopped);
      return true;
    }
    if (answer == "?") display::show_help_file("TESMORE");
    if (starts_with(answer, 'F')) clear_stacked_input();
  }
}

}  // namespace

bool check_more() {
  session::check_time_limit();
  const std::int16_t& counter = output().line_counter;
  if (key_input().session_ending || counter >= line_counter_stopped) return true;
  const int row = local_y();
  // Once the cursor has been positioned, the count no longer matches the screen, so the actual row
  // replaces it: row 10 gives 11. counter is a reference, so the page test below sees the new
  // value.
  if (console().cursor_positioned && row > 1 && row < console().last_text_row && counter > 1 &&
      counter < 100) {
    reset_line_counter(static_cast<std::int16_t>(row + 1));
  }
  const int page_length = session::user_record().get(UserFields::page_length);
  if (session::door_environment().run_mode_nonstop || page_length <= 5 ||
      caller_page_length(page_length) >= counter) {
    return false;
  }

  const LineInputState& input = line_input();
  // These must be copies, because the prompt overwrites the live fields. ask_more may still change
  // saved_input.
  util::Text saved_input = input.stacked_input;
  util::BoundedString<128> saved_answer = input.answer;
  util::BoundedString<30> saved_colour = output().last_colour;
  std::int16_t saved_errors = files::fatal_errors().input_error_count;
  files::count_input_error(0);

  const bool stop = ask_more(saved_input);

  files::set_input_error_count(saved_errors);
  set_stacked_input(saved_input.view());
  set_answer(saved_answer.view());
  restore_colour(saved_colour);
  clear_cursor_positioned();
  return stop;
}

void wait_for_enter() {
  new_line();
  set_answer("");
  clear_stacked_input();
  more_prompt("Press (Enter) to continue:", "");
}

void pause_if_needed() {
  const std::int16_t counter = output().line_counter;
  // Prompts leave the counter at 1, so 2 means one line has ended since.
  if (session::user_record().get(UserFields::expert_mode) != 'Y' &&
      !session::door_environment().run_mode_nonstop && counter >= 2 && counter <= 999) {
    wait_for_enter();
  }
}

void force_more() {
  // Without this, check_more could replace the forced count with the cursor row. A page length of
  // 24 gives 25, just past the limit.
  clear_cursor_positioned();
  reset_line_counter(
      static_cast<std::int16_t>(session::user_record().get(UserFields::page_length) + 1));
}

void prompt_text(std::string_view prompt, std::string_view options) {
  util::Text text = "$YELLOW$";
  text += PromptText(prompt).view();
  text += " $GREEN$";
  text += PromptText(options).view();
  show_text(text);
}

void more_prompt(std::string_view prompt, std::string_view options) {
  const PromptText cut_prompt = prompt, cut_options = options;
  prompt_text(cut_prompt, cut_options);
  read_answer(static_cast<std::int16_t>(cut_prompt.size() + cut_options.size() + 12));
  display::xlat_answer("TESXMORE");
  reset_line_counter(1);
}

void ask(std::string_view prompt, std::string_view options) {
  prompt_text(prompt, options);
  read_answer(0);
}

void ask_or_none(std::string_view prompt) {
  ask(PromptText(prompt), "(Enter)=none? ");
}

void read_answer(std::int16_t erase) {
  input_stacked_line();
  if (erase > 0) {
    // The erasure must come before the suffix is cut, because it needs the length as typed: "5 NS"
    // takes four columns, not one.
    erase_line(static_cast<std::uint16_t>(line_input().stacked_input.size()));
  } else {
    new_line();
  }
  take_nonstop_suffix();
}

}  // namespace kit::terminal
