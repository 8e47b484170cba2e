// The BIOS keyboard service (int 16h) over the sysop's terminal. The keyboard reads the
// terminal's bytes itself, decodes them into keys and stores them in the BIOS buffer. A key word
// is the PC scan code in the high byte and the ASCII code in the low byte; an extended key
// (function keys, cursor keys, Alt combinations) has ASCII code 0. Characters typed on the
// terminal carry no scan code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

inline constexpr std::uint16_t key_word(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// The BIOS buffer holds 15 keys; a full buffer leaves further input waiting on the terminal.
inline constexpr int keyboard_buffer_keys = 15;

void keyboard_init();  // empties the BIOS buffer and forgets bytes held for decoding

// Reads keys from the terminal's descriptor from now on; -1 for none. The keyboard then wakes
// idle waits when keys come. A terminal that hangs up is let go.
void keyboard_attach(int fd);

// True once the terminal read from has hung up (end of file, or EIO after a real hang-up);
// taking it clears it.
bool take_keyboard_hang_up();

bool bios_key_ready();          // int 16h AH=01h: a key is waiting (reads the terminal first)
std::uint16_t bios_read_key();  // int 16h AH=00h: sleeps until a key is there, then takes it

int keyboard_room();  // keys the buffer can still take

// Puts one key into the BIOS buffer (main line only); false when the buffer is full.
bool keyboard_store(std::uint16_t key);

// Terminal input bytes to key words, as a table: one row per escape sequence that a terminal
// sends for a key. A UTF-8 character arrives as the code page 437 character the screen draws it
// as (one the screen cannot draw is dropped); any other byte arrives as it is.
struct KeyBinding {
  std::string_view sequence;
  std::uint16_t key;
};
std::span<const KeyBinding> terminal_key_table();

// Turns a byte stream into keys. A prefix of a table sequence or of a UTF-8 character is held until
// more bytes arrive or the caller decides that no more are coming (flush), so Esc alone is 27
// without a long delay.
class KeyDecoder {
 public:
  // Appends the decoded keys to out (up to out.size()); returns the number written. Bytes that
  // do not fit stay in the decoder for the next call.
  int feed(std::string_view bytes, std::span<std::uint16_t> out);
  int flush(std::span<std::uint16_t> out);  // the held bytes as plain keys
  bool holding() const { return held_length_ > 0; }

 private:
  int decode(bool at_end, std::span<std::uint16_t> out);
  char held_[64] = {};
  int held_length_ = 0;
};

}  // namespace platform
