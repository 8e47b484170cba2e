/*
 * Edits a line of input key by key and splits finished lines into words. edit_line runs a
 * LineEditor on the caller's own text: it takes keys from get_key, echoes each change, and stops
 * at Enter, at a full line if asked to, or when the session ends. Longer entries go to
 * stacked_input, from which take_answer peels one word at a time into answer and push_back_answer
 * returns it. Other code asks for a redraw through the output line counter, which the editor
 * checks before each key.
 */
#include "kit/terminal/line_input.h"

#include <array>
#include <string_view>

#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/terminal/console.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "platform/cpu.h"
#include "util/text.h"

namespace kit::terminal {

namespace {

LineInputState& state() {
  static LineInputState instance;
  return instance;
}

constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_line_feed = 10;
constexpr std::uint8_t key_escape = 27;
constexpr std::uint8_t key_tab = 9;
constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_delete = 127;

// Steps back, covers the character with a blank, and steps back again onto the freed column.
constexpr std::string_view rub_out = "\b \b";
// Cancel characters, then blanks over whatever a terminal showed for a control key.
constexpr std::string_view wipe_control_key = "\x18\x18\x18\b\b\b   \b\b\b";
constexpr std::string_view line_full = "\a\x18\b \b";

// Codes the board does not take as typed input, unless it accepts extended and control
// characters.
struct CodeRange {
  std::uint8_t first, last;
};
// Both ends belong to a range. Backspace 8, Tab 9, Enter 13 and Escape 27 lie in the gaps and
// pass.
constexpr std::array<CodeRange, 7> dropped_codes{{
    {0, 7},
    {10, 12},
    {14, 26},
    {30, 30},
    {128, 168},
    {224, 246},
    {251, 255},
}};

bool is_separator(char c) {
  // Without the cast, codes above 127 would be negative where char is signed and would count as
  // separators.
  return static_cast<unsigned char>(c) <= 32 || c == ';' || c == ',';
}

// One call of the line editor.
class LineEditor {
 public:
  LineEditor(util::Text& text, std::size_t max_length, bool echo, bool finish_when_full)
      : text_(text),
        max_length_(std::min<std::size_t>(max_length, util::Text::capacity)),
        echo_(echo),
        finish_when_full_(finish_when_full),
        prompt_(output().current_line) {}

  void run() {
    clear_cursor_positioned();
    if (output().line_counter > 3000) redisplay();  // a Ctrl-K is pending
    reset_line_counter(1);
    default_colour();
    // Text already present is shown and can be edited, so a caller may offer a default answer.
    send_text(shown_text());
    if (line_input().chat_request_check) line_input().chat_request_check();
    do {
      files::check_disconnect_warning();
      if (output().line_counter >= line_counter_cancelled) {
        redisplay();
        default_colour();
        send_text(shown_text());
      }
      key_ = get_key();
      default_colour();
      if (!act_on_key()) return;
    } while (key_ != key_enter && !key_input().session_ending);
    util::Text whole = prompt_;
    whole += shown_text().view();
    set_current_line(whole.view());
    clear_cursor_positioned();
  }

 private:
  // False when the input ends at once (the carrier went).
  bool act_on_key() {
    switch (key_) {
      case key_enter:
      // A line feed changes nothing, so one that trails the Enter of the previous line does not
      // disturb this one.
      case key_line_feed:
      case key_none:
        break;
      case key_escape:
        // Escape is stored as a character just when the board accepts it and the input ends by
        // itself when full; otherwise it empties the line.
        if (session::pcboard_dat().escape_accepted && finish_when_full_) {
          add_character();
        } else {
          while (!text_.empty()) rub_out_last();
        }
        break;
      case key_tab:
        // Blanks fill up to the next multiple of 4, at least one: length 5 grows to 8, and length
        // 8 to 12. The loop also stops at the limit or when add_character turns the key into
        // Enter.
        do {
          key_ = ' ';
          add_character();
        } while (key_ != key_enter && text_.size() < max_length_ && text_.size() % 4 != 0);
        break;
      case key_backspace:
      case key_delete:
        if (!text_.empty()) rub_out_last();
        break;
      case key_cancelled: {
        platform::InterruptsDisabled quiet;
        cancel_output();
        break;
      }
      case key_session_over:
        check_carrier();
        explicit_bzero(text_.data(), text_.capacity);  // what was typed may be a password
        // 0xE3 is 227, the value of key_session_over, so the caller of edit_line can tell a lost
        // session from an answer.
        text_ = "\xE3";
        return false;
      default:
        if (key_ >= 32) {
          add_character();
        } else {
          send_text(wipe_control_key);
        }
        break;
    }
    return true;
  }

  // The text as the caller's screen shows it: a hidden answer (a password) only as dots, so it
  // never reaches the screen, the debug trace or current_line in the clear.
  util::Text shown_text() const {
    if (echo_) return text_;
    util::Text dots;
    for (std::size_t i = 0; i < text_.size(); ++i) dots += '.';
    return dots;
  }

  // The text must not be empty, or size() - 1 would wrap round; the callers check this first.
  void rub_out_last() {
    text_[text_.size() - 1] = 0;  // a typed secret does not stay behind the text's end
    text_.truncate(text_.size() - 1);
    send_text(rub_out);
  }

  void add_character() {
    filter_char(key_);
    if (key_ == 0) return;
    if (text_.size() >= max_length_) {
      send_text(line_full);
      return;
    }
    // The line breaks before column 80 is used, ahead of any wrap by the screen itself.
    if (local_x() >= 80) new_line();
    text_ += static_cast<char>(key_);
    send_char(echo_ ? static_cast<char>(key_) : '.');
    // Posing as Enter ends the loop in run. With a limit of 1, a single "Y" completes the answer.
    if (finish_when_full_ && text_.size() >= max_length_) key_ = key_enter;
  }

  // Other output got in the way: the prompt on a fresh line; the caller loop writes the text.
  void redisplay() {
    drop_type_ahead();
    send_char('\r');
    send_text(prompt_);
    // Without the reset the loop would find the cancelled value again and redraw before every key.
    reset_line_counter(1);
  }

  util::Text& text_;
  std::size_t max_length_;
  bool echo_;
  bool finish_when_full_;
  util::Text prompt_;
  std::uint8_t key_ = 0;
};

}  // namespace

const LineInputState& line_input() {
  return state();
}

void line_input_init() {
  // This replaces the chat request hook too, so set_chat_request_check belongs after it.
  state() = LineInputState{};
}

void edit_line(util::Text& text, std::size_t max_length, bool echo, bool finish_when_full) {
  LineEditor(text, max_length, echo, finish_when_full).run();
}

// A key turned into 0 is one to ignore; add_character returns without echo or storage.
void filter_char(std::uint8_t& key) {
  if (session::pcboard_dat().accept_extended_characters) return;
  for (const CodeRange& range : dropped_codes) {
    if (key >= range.first && key <= range.last) {
      key = 0;
      return;
    }
  }
}

// Draws nothing itself: the running editor finds the counter value and writes the prompt and text
// afresh.
void redraw_input() {
  drop_type_ahead();
  reset_line_counter(line_counter_cancelled);
}

// Removes the first word from the text and returns it: "R;5 A" gives "R" and leaves "5 A". Of two
// semicolons in a row the second yields an empty word, so an answer can be skipped.
util::BoundedString<128> next_word(util::Text& text) {
  util::trim_left(text);
  util::trim_right(text);
  std::size_t end = 0;
  while (end < text.size() && !is_separator(text[end])) ++end;
  util::BoundedString<128> word = text.view().substr(0, end);
  // One separator goes with the word. A word that reaches the end has none, and end + 1 would lie
  // beyond the text.
  text = text.view().substr(end < text.size() ? end + 1 : end);
  return word;
}

void set_chat_request_check(void (*check)()) {
  state().chat_request_check = check;
}

void set_stacked_input(std::string_view text) {
  state().stacked_input = text;
}

void clear_stacked_input() {
  state().stacked_input.clear();
}

void set_answer(std::string_view text) {
  state().answer = text;
}

void input_stacked_line() {
  input_line(state().stacked_input, 255);
  util::upper_text(state().stacked_input);
}

void take_answer() {
  const std::int16_t counter = output().line_counter;
  // A stopped listing must not silence what follows the new answer, but a pending cancel or redraw
  // request stays.
  if (counter >= line_counter_stopped && counter < line_counter_cancelled) reset_line_counter(1);
  state().answer = next_word(state().stacked_input);
  state().answer_number = static_cast<std::uint16_t>(util::digits_int(state().answer));
}

// With answer "5" and "A B" stacked, the stack becomes "5 A B" and the next take_answer yields "5"
// again. answer itself is kept, so a second call would add it twice.
void push_back_answer() {
  if (!state().answer.empty()) {
    util::Text joined = state().answer;
    joined += ' ';
    joined += state().stacked_input.view();
    state().stacked_input = joined;
  }
  // When nothing was stacked, the join leaves "5 " and this removes the blank.
  util::trim_right(state().stacked_input);
}

}  // namespace kit::terminal
