// The line editor for the caller's answers, and the stack of answers typed ahead: a caller may
// type several words at one prompt ("N;NS", "Y Q") and each following prompt takes the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/bounded_string.h"

namespace kit::terminal {

struct LineInputState {
  // The rest of the caller's last input line; prompts take their answers from its front.
  util::Text stacked_input;
  // The answer word taken last, and the value of its digits (0 when it has none).
  util::Text answer;
  std::uint16_t answer_number = 0;
  // Run at the start of every line input to look for other nodes' chat requests (the start-up
  // installs the sysop console's).
  void (*chat_request_check)() = nullptr;
};

LineInputState& line_input();
void line_input_init();

// Edits text in place (shown first, so a text given in advance can be edited). On carrier loss the
// text becomes the single character 227.
void edit_line(util::Text& text, std::size_t max_length, bool echo, bool finish_when_full);
template <std::size_t N>
requires(N < 255) void edit_line(util::BoundedString<N>& text, std::size_t max_length, bool echo,
                                 bool finish_when_full) {
  util::Text work = text;
  edit_line(work, std::min(max_length, N), echo, finish_when_full);
  text = work;
  explicit_bzero(work.data(), work.capacity);  // the working copy may hold a password
}

// An empty text edited with echo on.
template <std::size_t N>
void input_line(util::BoundedString<N>& text, std::size_t max_length) {
  text.clear();
  edit_line(text, max_length, true, false);
}

// Turns a character the board does not accept in input into 0.
void filter_char(std::uint8_t& key);

// Other output has written over the screen: the editor shows its prompt and text again.
void redraw_input();

// Takes the first word (up to a blank, control character, ";" or ",") off the front of text.
util::BoundedString<128> next_word(util::Text& text);
// answer := the next word of stacked_input.
void take_answer();
// Puts answer back in front of stacked_input.
void push_back_answer();

}  // namespace kit::terminal
