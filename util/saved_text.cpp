/*
 * Keeps length-prefixed texts in real heap blocks while charging each block to a simulated heap of
 * fixed size. savestr releases the old block first, then measures the free room, warns when it
 * runs low, and ends the program when the new block does not fit. free_saved gives the bytes back,
 * and the destructor and move assignment go through it. All of them share one state object without
 * locking.
 */
#include "util/saved_text.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "util/bounded_string.h"

namespace util {

namespace {

SavedTextState& state() {
  static SavedTextState instance;
  return instance;
}

void warn_on_standard_output(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// What the run time does with a heap overflow when nothing else is installed.
[[noreturn]] void bare_heap_overflow() {
  std::fputs("Runtime error 203 at 0000:0000.\n", stdout);
  std::fflush(stdout);
  std::_Exit(203);
}

[[noreturn]] void heap_exhausted() {
  // If the hook does return, the report below still ends the program, so savestr cannot go on with
  // a null block.
  if (state().heap_overflow != nullptr) state().heap_overflow();
  bare_heap_overflow();
}

}  // namespace

const SavedTextState& saved_texts() {
  return state();
}

void set_heap_size(std::size_t size) {
  state().heap_size = size;
}

void set_saved_text_warning(void (*warn)(std::string_view line)) {
  state().warn = warn;
}

void set_heap_overflow_hook(void (*heap_overflow)()) {
  state().heap_overflow = heap_overflow;
}
void saved_texts_init() {
  // The hooks stay as installed: they belong to the modules that installed them.
  SavedTextState fresh;
  fresh.warn = state().warn;
  fresh.heap_overflow = state().heap_overflow;
  state() = fresh;
}

SavedText& SavedText::operator=(SavedText&& other) noexcept {
  // Without this test, a self-move would free the very block it is meant to keep.
  if (this != &other) {
    free_saved(*this);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

SavedText::~SavedText() {
  free_saved(*this);
}

std::string_view SavedText::view() const {
  if (block_ == nullptr) return {};
  return {reinterpret_cast<const char*>(block_ + 1), block_[0]};
}

void free_saved(SavedText& variable) {
  if (variable.block_ == nullptr) return;
  std::size_t size = variable.block_[0] + 1u;
  delete[] variable.block_;
  variable.block_ = nullptr;
  // A block made before saved_texts_init is no longer counted in heap_used; stopping at 0 keeps
  // the unsigned subtraction from wrapping.
  state().heap_used = size <= state().heap_used ? state().heap_used - size : 0;
}

void savestr(SavedText& variable, std::string_view text_in) {
  // The text may be the variable's own, which is about to be released.
  Text text(text_in);
  free_saved(variable);
  std::size_t size = text.size() + 1;
  std::size_t free_heap =
      state().heap_size > state().heap_used ? state().heap_size - state().heap_used : 0;
  // The warning comes before the heap is really full: a 10-character text needs 11 bytes but warns
  // below 110 free.
  if (free_heap < text.size() + 100) {
    Text line("out of heap, savestr: [");
    line += text;
    line += "]";
    (state().warn != nullptr ? state().warn : warn_on_standard_output)(line);
  }
  // The simulated limit and a real allocation failure both end as a null pointer, handled once
  // below.
  std::uint8_t* block = free_heap < size ? nullptr : new (std::nothrow) std::uint8_t[size];
  if (block == nullptr) heap_exhausted();
  block[0] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) block[i + 1] = static_cast<std::uint8_t>(text[i]);
  variable.block_ = block;
  state().heap_used += size;
}

void append_saved(SavedText& variable, std::string_view text) {
  Text joined(variable.view());
  joined += BoundedString<128>(text);
  savestr(variable, joined);
}

}  // namespace util
