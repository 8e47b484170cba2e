/*
 * Checks how a terminal's bytes become BIOS key words, with the scan code in the high byte and the
 * character in the low one. The KeyDecoder tests feed chunks as separate reads and compare the
 * keys that come out, including what a flush releases from an unfinished sequence. The Keyboard
 * tests go through the shared keyboard instead: keyboard_init comes first, keys enter by
 * keyboard_store or from an attached descriptor, and the bios calls take them out in order.
 */
#include "platform/console/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/idle.h"

namespace platform {
namespace {

// Passes every chunk to one decoder, so a sequence may begin in one and end in another. With
// flush, bytes still held at the end come out as keys; without it they are left out of the result.
std::vector<std::uint16_t> decode(const std::vector<std::string>& chunks, bool flush = true) {
  KeyDecoder decoder;
  std::vector<std::uint16_t> keys;
  std::array<std::uint16_t, 64> out{};
  for (const std::string& chunk : chunks) {
    const int n = decoder.feed(chunk, out);
    keys.insert(keys.end(), out.begin(), out.begin() + n);
  }
  if (flush) {
    const int n = decoder.flush(out);
    keys.insert(keys.end(), out.begin(), out.begin() + n);
  }
  return keys;
}

// A key without a character has 0 in the low byte and is told by its scan code alone: ext(59), F1,
// is 3B00h.
constexpr std::uint16_t ext(std::uint8_t scan) {
  return key_word(scan, 0);
}

TEST(KeyDecoder, TerminalSequencesBecomeScanCodes) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::uint16_t> keys;
  };
  // Scan codes 59 to 68 are F1 to F10, and 84 to 93 are the same keys with Shift: ESC [21~ is F10,
  // 68, and with ;2 it is 93. Some literals are in two parts because a hex escape takes every hex
  // digit after it: "\x1ba" would be one escape, not Esc and a.
  const Case cases[] = {
      {{"\x1bOP"}, {ext(59)}},
      {{"\x1b[21~"}, {ext(68)}},
      {{"\x1b[11~"}, {ext(59)}},
      {{"\x1b[[E"}, {ext(63)}},
      {{"\x1b[1;2S"}, {ext(87)}},
      {{"\x1b[21;2~"}, {ext(93)}},
      {{"\x1b[A", "\x1bOB", "\x1b[C", "\x1bOD"}, {ext(72), ext(80), ext(77), ext(75)}},
      {{"\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
       {ext(71), ext(79), ext(82), ext(83), ext(73), ext(81)}},
      {{"\x1bx", "\x1bX",
        "\x1b"
        "a",
        "\x1bm"},
       {ext(45), ext(45), ext(30), ext(50)}},
      // Split anywhere, a sequence still makes one key.
      {{"\x1b", "[", "1", "5", "~"}, {ext(63)}},
      {{"ab\x1b[", "Acd"}, {'a', 'b', ext(72), 'c', 'd'}},
      // Esc alone, Esc before a sequence, Esc before an unknown byte.
      {{"\x1b"}, {27}},
      {{"\x1b\x1b[D"}, {27, ext(75)}},
      {{"\x1b"
        "1"},
       {27, '1'}},
      // A sequence that stops half way is its bytes; "Esc O" alone is Alt-O.
      {{"\x1b[1;"}, {27, '[', '1', ';'}},
      {{"\x1bO"}, {ext(24)}},
      {{"\x7f\b\r\t"}, {key_word(0x0E, 8), 8, 13, 9}},
      {{"\xc9\xcd"}, {0xC9, 0xCD}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.chunks), c.keys) << ::testing::PrintToString(c.chunks);
  }
}

TEST(KeyDecoder, TypedUtf8IsTheCodePage437CharacterTheScreenShows) {
  // Every character above 7Fh comes back from the glyph the screen draws for it, as one key.
  for (int character = 0x80; character <= 0xFF; ++character) {
    const std::string typed = cp437_to_utf8(std::string(1, static_cast<char>(character)));
    EXPECT_EQ(decode({typed}), std::vector<std::uint16_t>{static_cast<std::uint16_t>(character)})
        << character;
  }
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::uint16_t> keys;
  };
  // A complete character with no code page 437 value gives no key at all: the ten bytes between a
  // and z vanish. Bytes that form no character are kept, one key each.
  const Case cases[] = {
      {{"\xc2", "\xbd"}, {0xAB}},                  // "½" split between reads
      {{"a\xe2\x95", "\x94z"}, {'a', 0xC9, 'z'}},  // "╔"
      // No code page 437 character: "€", "☺" (a control code's glyph), an emoji.
      {{"a\xe2\x82\xac\xe2\x98\xba\xf0\x9f\x98\x80z"}, {'a', 'z'}},
      // Not UTF-8: the bytes as they are, also a character cut short.
      {{"\xbd"}, {0xBD}},
      {{"\xe2\x95"}, {0xE2, 0x95}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.chunks), c.keys) << ::testing::PrintToString(c.chunks);
  }
}

// A lone Esc may be the key or the start of a sequence, so without a flush the decoder cannot give
// it out. The x before it is complete and does not wait.
TEST(KeyDecoder, HoldsAPrefixUntilTheRestOrAFlush) {
  EXPECT_EQ(decode({"x\x1b"}, false), std::vector<std::uint16_t>{'x'});
  EXPECT_EQ(decode({"\x1b[1;2"}, false), std::vector<std::uint16_t>{});
  EXPECT_EQ(decode({"x\xe2\x95"}, false), std::vector<std::uint16_t>{'x'});
}

TEST(KeyDecoder, NeverWritesMoreKeysThanThereIsRoomFor) {
  KeyDecoder decoder;
  std::array<std::uint16_t, 2> out{};
  // The third key does not fit and stays in the decoder, so holding() is true though no sequence
  // is unfinished. The flush then writes it to the front of out.
  EXPECT_EQ(decoder.feed("abc", out), 2);
  EXPECT_TRUE(decoder.holding());
  EXPECT_EQ(decoder.flush(out), 1);
  EXPECT_EQ(out[0], 'c');
  EXPECT_FALSE(decoder.holding());
}

TEST(KeyDecoder, TableHasOneKeyPerSequenceAndTheKeysTheSysopUses) {
  std::set<std::string_view> sequences;
  std::set<std::uint16_t> keys;
  for (const KeyBinding& binding : terminal_key_table()) {
    // A sequence listed twice would be ambiguous. A key may have several, as F1 has ESC O P and
    // ESC [11~, so repeated keys are not checked.
    EXPECT_TRUE(sequences.insert(binding.sequence).second) << binding.sequence;
    keys.insert(binding.key);
  }
  for (int scan = 59; scan <= 68; ++scan) EXPECT_TRUE(keys.count(ext(scan))) << scan;  // F1-F10
  for (int scan = 84; scan <= 93; ++scan) EXPECT_TRUE(keys.count(ext(scan))) << scan;  // Shift
  // These codes follow the places of the keys, not the alphabet: Q, I, P, A, F, Z, X, B, N, M.
  for (int scan : {0x10, 0x17, 0x19, 0x1E, 0x21, 0x2C, 0x2D, 0x30, 0x31, 0x32}) {
    EXPECT_TRUE(keys.count(ext(scan))) << scan;  // Alt-letters
  }
  // The cursor keys with Home, End, the page keys, Ins and Del; 74, 76 and 78 are other keys of
  // the number pad.
  for (int scan : {71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) EXPECT_TRUE(keys.count(ext(scan)));
}

TEST(Keyboard, TheBiosBufferHoldsFifteenKeysInOrder) {
  setenv("TESCONSOLE", "none", 1);
  keyboard_init();
  for (int i = 0; i < keyboard_buffer_keys; ++i) EXPECT_TRUE(keyboard_store(key_word(0, 'a' + i)));
  // A key that finds the buffer full is refused and pushes none out: the loop below still reads
  // all the earlier ones from a on.
  EXPECT_FALSE(keyboard_store('z'));
  EXPECT_EQ(keyboard_room(), 0);
  for (int i = 0; i < keyboard_buffer_keys; ++i) {
    ASSERT_TRUE(bios_key_ready());
    EXPECT_EQ(bios_read_key(), 'a' + i);
  }
  EXPECT_FALSE(bios_key_ready());
}

TEST(Keyboard, ReadsItsTerminalAndLetsGoWhenItHangsUp) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  keyboard_init();
  keyboard_attach(ends[0]);
  // Six bytes make three keys: one for a, two for ½, three for F1.
  ASSERT_EQ(write(ends[1], "a\xc2\xbd\x1bOP", 6), 6);
  EXPECT_EQ(bios_read_key(), 'a');
  EXPECT_EQ(bios_read_key(), 0xAB);
  EXPECT_EQ(bios_read_key(), key_word(0x3B, 0));
  // With its only writer closed, the empty pipe reads as end of file, as a terminal that hung up
  // does.
  close(ends[1]);
  EXPECT_FALSE(bios_key_ready());
  // Let go: the wait sleeps to its deadline instead of waking for the hung-up terminal.
  EXPECT_EQ(idle_until(IdleClock::now() + std::chrono::milliseconds(20)), IdleWake::deadline);
  // Detach before closing: the keyboard is shared, and the system may give the same descriptor
  // number to another file.
  keyboard_attach(-1);
  close(ends[0]);
}

}  // namespace
}  // namespace platform
