#include "platform/console/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/console/scan_codes.h"
#include "platform/cp437.h"
#include "platform/idle.h"

namespace platform {

namespace {

// What xterm and its relatives (tmux, screen, rxvt, the Linux console) send, mapped to the PC's
// scan codes.
constexpr KeyBinding key_table[] = {
    // Backspace: terminals send DEL where the PC sends BS.
    {"\x7f", key_word(scan::backspace, 0x08)},
    // F1-F10 (xterm; rxvt and VT220 F1-F4; Linux console F1-F5)
    {"\033OP", key_word(scan::f1, 0)},
    {"\033OQ", key_word(scan::f2, 0)},
    {"\033OR", key_word(scan::f3, 0)},
    {"\033OS", key_word(scan::f4, 0)},
    {"\033[15~", key_word(scan::f5, 0)},
    {"\033[17~", key_word(scan::f6, 0)},
    {"\033[18~", key_word(scan::f7, 0)},
    {"\033[19~", key_word(scan::f8, 0)},
    {"\033[20~", key_word(scan::f9, 0)},
    {"\033[21~", key_word(scan::f10, 0)},
    {"\033[11~", key_word(scan::f1, 0)},
    {"\033[12~", key_word(scan::f2, 0)},
    {"\033[13~", key_word(scan::f3, 0)},
    {"\033[14~", key_word(scan::f4, 0)},
    {"\033[[A", key_word(scan::f1, 0)},
    {"\033[[B", key_word(scan::f2, 0)},
    {"\033[[C", key_word(scan::f3, 0)},
    {"\033[[D", key_word(scan::f4, 0)},
    {"\033[[E", key_word(scan::f5, 0)},
    // Shift-F1 to Shift-F10
    {"\033[1;2P", key_word(scan::shift_f1, 0)},
    {"\033[1;2Q", key_word(scan::shift_f2, 0)},
    {"\033[1;2R", key_word(scan::shift_f3, 0)},
    {"\033[1;2S", key_word(scan::shift_f4, 0)},
    {"\033[15;2~", key_word(scan::shift_f5, 0)},
    {"\033[17;2~", key_word(scan::shift_f6, 0)},
    {"\033[18;2~", key_word(scan::shift_f7, 0)},
    {"\033[19;2~", key_word(scan::shift_f8, 0)},
    {"\033[20;2~", key_word(scan::shift_f9, 0)},
    {"\033[21;2~", key_word(scan::shift_f10, 0)},
    // Cursor keys in normal and application mode; Home, End, Ins, Del, PgUp, PgDn
    {"\033[A", key_word(scan::up, 0)},
    {"\033OA", key_word(scan::up, 0)},
    {"\033[B", key_word(scan::down, 0)},
    {"\033OB", key_word(scan::down, 0)},
    {"\033[C", key_word(scan::right, 0)},
    {"\033OC", key_word(scan::right, 0)},
    {"\033[D", key_word(scan::left, 0)},
    {"\033OD", key_word(scan::left, 0)},
    {"\033[H", key_word(scan::home, 0)},
    {"\033OH", key_word(scan::home, 0)},
    {"\033[F", key_word(scan::end, 0)},
    {"\033OF", key_word(scan::end, 0)},
    {"\033[1~", key_word(scan::home, 0)},
    {"\033[7~", key_word(scan::home, 0)},
    {"\033[4~", key_word(scan::end, 0)},
    {"\033[8~", key_word(scan::end, 0)},
    {"\033[2~", key_word(scan::insert, 0)},
    {"\033[3~", key_word(scan::del, 0)},
    {"\033[5~", key_word(scan::page_up, 0)},
    {"\033[6~", key_word(scan::page_down, 0)},
    // Alt-letters: the terminal sends Esc before the letter
    {"\033a", key_word(scan::alt_a, 0)},
    {"\033A", key_word(scan::alt_a, 0)},
    {"\033b", key_word(scan::alt_b, 0)},
    {"\033B", key_word(scan::alt_b, 0)},
    {"\033c", key_word(scan::alt_c, 0)},
    {"\033C", key_word(scan::alt_c, 0)},
    {"\033d", key_word(scan::alt_d, 0)},
    {"\033D", key_word(scan::alt_d, 0)},
    {"\033e", key_word(scan::alt_e, 0)},
    {"\033E", key_word(scan::alt_e, 0)},
    {"\033f", key_word(scan::alt_f, 0)},
    {"\033F", key_word(scan::alt_f, 0)},
    {"\033g", key_word(scan::alt_g, 0)},
    {"\033G", key_word(scan::alt_g, 0)},
    {"\033h", key_word(scan::alt_h, 0)},
    {"\033H", key_word(scan::alt_h, 0)},
    {"\033i", key_word(scan::alt_i, 0)},
    {"\033I", key_word(scan::alt_i, 0)},
    {"\033j", key_word(scan::alt_j, 0)},
    {"\033J", key_word(scan::alt_j, 0)},
    {"\033k", key_word(scan::alt_k, 0)},
    {"\033K", key_word(scan::alt_k, 0)},
    {"\033l", key_word(scan::alt_l, 0)},
    {"\033L", key_word(scan::alt_l, 0)},
    {"\033m", key_word(scan::alt_m, 0)},
    {"\033M", key_word(scan::alt_m, 0)},
    {"\033n", key_word(scan::alt_n, 0)},
    {"\033N", key_word(scan::alt_n, 0)},
    {"\033o", key_word(scan::alt_o, 0)},
    {"\033O", key_word(scan::alt_o, 0)},
    {"\033p", key_word(scan::alt_p, 0)},
    {"\033P", key_word(scan::alt_p, 0)},
    {"\033q", key_word(scan::alt_q, 0)},
    {"\033Q", key_word(scan::alt_q, 0)},
    {"\033r", key_word(scan::alt_r, 0)},
    {"\033R", key_word(scan::alt_r, 0)},
    {"\033s", key_word(scan::alt_s, 0)},
    {"\033S", key_word(scan::alt_s, 0)},
    {"\033t", key_word(scan::alt_t, 0)},
    {"\033T", key_word(scan::alt_t, 0)},
    {"\033u", key_word(scan::alt_u, 0)},
    {"\033U", key_word(scan::alt_u, 0)},
    {"\033v", key_word(scan::alt_v, 0)},
    {"\033V", key_word(scan::alt_v, 0)},
    {"\033w", key_word(scan::alt_w, 0)},
    {"\033W", key_word(scan::alt_w, 0)},
    {"\033x", key_word(scan::alt_x, 0)},
    {"\033X", key_word(scan::alt_x, 0)},
    {"\033y", key_word(scan::alt_y, 0)},
    {"\033Y", key_word(scan::alt_y, 0)},
    {"\033z", key_word(scan::alt_z, 0)},
    {"\033Z", key_word(scan::alt_z, 0)},
};

// The bytes that some sequence of the table starts with; any other byte is a key by itself.
constexpr std::array<bool, 256> starts_a_sequence = [] {
  std::array<bool, 256> starts{};
  for (const KeyBinding& binding : key_table)
    starts[static_cast<std::uint8_t>(binding.sequence[0])] = true;
  return starts;
}();

// How long the rest of an escape sequence may take before Esc counts as a key of its own.
constexpr auto escape_wait = std::chrono::milliseconds(25);

struct KeyboardState {
  std::array<std::uint16_t, keyboard_buffer_keys> buffer{};
  int head = 0;
  int count = 0;
  KeyDecoder decoder;
  IdleClock::time_point held_until{};  // when the bytes the decoder holds become keys
};

KeyboardState& keyboard() {
  static KeyboardState state;
  return state;
}

// The sysop's terminal as keyboard_attach gave it; keyboard_init leaves it attached.
int& terminal_fd() {
  static int fd = -1;
  return fd;
}

bool& terminal_hung_up() {
  static bool hung_up = false;
  return hung_up;
}

// The sysop's terminal sends UTF-8: a character at the start of the bytes, its length once
// complete, 0 when the bytes are not one (they are keys as they are) or -1 while more may come.
int utf8_length(std::string_view bytes, char32_t& glyph) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (length == 0) return 0;
  glyph = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) == bytes.size()) return -1;
    const auto next = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return 0;
    glyph = glyph << 6 | (next & 0x3F);
  }
  return length;
}

void store(std::span<const std::uint16_t> keys) {
  for (std::uint16_t key : keys) keyboard_store(key);
}

// Moves waiting terminal bytes into the BIOS buffer without waiting; the number of keys stored.
// The start of an escape sequence stays back until the rest comes or its deadline passes.
int read_terminal() {
  KeyboardState& k = keyboard();
  std::array<std::uint16_t, keyboard_buffer_keys> keys{};
  int stored = 0;
  while (terminal_fd() >= 0 && keyboard_room() > 0) {
    pollfd fd{terminal_fd(), POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    // No more bytes than keys that fit: a byte never makes more than one key.
    char bytes[keyboard_buffer_keys];
    const ssize_t n = read(terminal_fd(), bytes, static_cast<std::size_t>(keyboard_room()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      terminal_fd() = -1;  // the terminal hung up; nothing more will come
      terminal_hung_up() = true;
      break;
    }
    const bool was_holding = k.decoder.holding();
    const int count =
        k.decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)),
                       std::span(keys).first(static_cast<std::size_t>(keyboard_room())));
    store(std::span(keys).first(static_cast<std::size_t>(count)));
    stored += count;
    if (k.decoder.holding() && (!was_holding || count > 0)) {
      k.held_until = IdleClock::now() + escape_wait;
    }
  }
  return stored;
}

IdleClock::time_point held_input_deadline() {
  // With the BIOS buffer full the bytes stay held: there is nowhere to put them yet.
  const KeyboardState& k = keyboard();
  if (!k.decoder.holding() || keyboard_room() == 0) return IdleClock::time_point::max();
  return k.held_until;
}

// New bytes first; bytes held past their deadline become keys when no new ones came.
bool take_input() {
  if (read_terminal() > 0) return true;
  // Nothing held, the usual case, needs no look at the clock.
  const IdleClock::time_point deadline = held_input_deadline();
  if (deadline == IdleClock::time_point::max() || IdleClock::now() < deadline) return false;
  std::array<std::uint16_t, keyboard_buffer_keys> keys{};
  const int count =
      keyboard().decoder.flush(std::span(keys).first(static_cast<std::size_t>(keyboard_room())));
  store(std::span(keys).first(static_cast<std::size_t>(count)));
  return count > 0;
}

int input_fd() {
  return keyboard_room() > 0 ? terminal_fd() : -1;
}

// A full BIOS buffer leaves the terminal's bytes where they are until keys are taken.
constexpr IdleSource terminal_input{input_fd, nullptr, held_input_deadline, take_input};

}  // namespace

std::span<const KeyBinding> terminal_key_table() {
  return key_table;
}

int KeyDecoder::decode(bool at_end, std::span<std::uint16_t> out) {
  int written = 0;
  int start = 0;
  while (start < held_length_ && written < static_cast<int>(out.size())) {
    const std::string_view rest(held_ + start, static_cast<std::size_t>(held_length_ - start));
    char32_t glyph = 0;
    const int character_length = utf8_length(rest, glyph);
    if (character_length < 0 && !at_end) break;  // wait for the rest of the character
    if (character_length > 0) {
      // The code page 437 character the screen draws as that glyph; one it cannot show is lost.
      const int character = cp437_upper_from_unicode(glyph);
      if (character >= 0)
        out[static_cast<std::size_t>(written++)] =
            key_word(0, static_cast<std::uint8_t>(character));
      start += character_length;
      continue;
    }
    std::size_t matched = 0;
    std::uint16_t key = 0;
    bool longer_possible = false;
    if (starts_a_sequence[static_cast<std::uint8_t>(rest[0])]) {
      for (const KeyBinding& binding : key_table) {
        const std::string_view sequence = binding.sequence;
        if (sequence.size() <= rest.size()) {
          if (sequence.size() > matched && rest.starts_with(sequence)) {
            matched = sequence.size();
            key = binding.key;
          }
        } else if (sequence.starts_with(rest)) {
          longer_possible = true;
        }
      }
    }
    if (longer_possible && !at_end) break;  // wait for the rest of the sequence
    if (matched == 0) {
      matched = 1;
      key = static_cast<std::uint8_t>(rest[0]);
    }
    out[static_cast<std::size_t>(written++)] = key;
    start += static_cast<int>(matched);
  }
  held_length_ -= start;
  std::copy(held_ + start, held_ + start + held_length_, held_);
  return written;
}

int KeyDecoder::feed(std::string_view bytes, std::span<std::uint16_t> out) {
  int written = 0;
  while (!bytes.empty()) {
    const std::size_t room = sizeof held_ - static_cast<std::size_t>(held_length_);
    const std::size_t take = std::min(room, bytes.size());
    std::copy_n(bytes.data(), take, held_ + held_length_);
    held_length_ += static_cast<int>(take);
    bytes.remove_prefix(take);
    written += decode(false, out.subspan(static_cast<std::size_t>(written)));
    if (!bytes.empty() && held_length_ == static_cast<int>(sizeof held_)) break;
  }
  return written;
}

int KeyDecoder::flush(std::span<std::uint16_t> out) {
  return decode(true, out);
}

void keyboard_init() {
  keyboard() = KeyboardState{};
}

void keyboard_attach(int fd) {
  terminal_fd() = fd;
  terminal_hung_up() = false;
  if (fd >= 0) idle_add_source(&terminal_input);
}

bool take_keyboard_hang_up() {
  return std::exchange(terminal_hung_up(), false);
}

bool keyboard_store(std::uint16_t key) {
  KeyboardState& k = keyboard();
  if (k.count == keyboard_buffer_keys) return false;
  k.buffer[static_cast<std::size_t>((k.head + k.count) % keyboard_buffer_keys)] = key;
  ++k.count;
  return true;
}

int keyboard_room() {
  return keyboard_buffer_keys - keyboard().count;
}

bool bios_key_ready() {
  if (keyboard().count == 0) take_input();
  return keyboard().count > 0;
}

std::uint16_t bios_read_key() {
  while (!bios_key_ready()) idle_until(IdleClock::time_point::max());
  KeyboardState& k = keyboard();
  const std::uint16_t key = k.buffer[static_cast<std::size_t>(k.head)];
  k.head = (k.head + 1) % keyboard_buffer_keys;
  --k.count;
  return key;
}

}  // namespace platform
