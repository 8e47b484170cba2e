// Texts kept on the heap in blocks of exactly their size (a length byte and the characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace util {

// Owns one block, or none (empty). Moves, never copies.
class SavedText {
 public:
  SavedText() = default;
  SavedText(const SavedText&) = delete;
  SavedText& operator=(const SavedText&) = delete;
  SavedText(SavedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SavedText& operator=(SavedText&& other) noexcept;
  ~SavedText();

  bool empty() const { return block_ == nullptr; }
  // The text; empty when there is none.
  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT: a saved text reads as a text

 private:
  friend void savestr(SavedText& variable, std::string_view text);
  friend void free_saved(SavedText& variable);
  std::uint8_t* block_ = nullptr;
};

// Replaces the variable's text (cut to 255 characters).
void savestr(SavedText& variable, std::string_view text);
void free_saved(SavedText& variable);
// The saved text followed by text (cut to 128), at most 255 characters in all.
void append_saved(SavedText& variable, std::string_view text);

// The program's heap as saved texts see it: a fixed size, as the program's memory is fixed at
// load, and the hooks to the kit for the low-memory warning and for running out.
struct SavedTextState {
  std::size_t heap_size = 65536;
  std::size_t heap_used = 0;
  // Writes one warning line; standard output until the kit installs its diagnostics.
  void (*warn)(std::string_view line) = nullptr;
  // Ends the program when the heap is exhausted (it does not return); unset, the program ends
  // with the bare run-time error report.
  void (*heap_overflow)() = nullptr;
};
// Read-only: the calls below are how other modules change it.
const SavedTextState& saved_texts();
void set_heap_size(std::size_t size);
void set_saved_text_warning(void (*warn)(std::string_view line));
void set_heap_overflow_hook(void (*heap_overflow)());
// Starts the heap afresh; installed hooks stay.
void saved_texts_init();

}  // namespace util
