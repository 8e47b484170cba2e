/*
 * Checks the translation between CP437 and UTF-8 for a serial line, and the probe that finds out
 * which of the two the far terminal shows. encode_utf8 turns outgoing bytes into UTF-8, and
 * Utf8Decoder turns incoming bytes back, keeping an unfinished character between calls.
 * CursorProbe is given the incoming chunks with take, then finish, and only then is asked for its
 * result; whatever is not a cursor report comes out as keys.
 */
#include "platform/serial/line_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/serial/cursor_probe.h"

namespace platform {
namespace {

// A view without a copy: the text must live as long as the span is used.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string encoded(std::string_view cp437) {
  std::vector<std::uint8_t> out;
  encode_utf8(bytes(cp437), out);
  return text(out);
}

// One decoder serves all chunks, and each call appends to the same output, so a character split
// between chunks still joins.
std::string decoded(const std::vector<std::string>& chunks) {
  Utf8Decoder decoder;
  std::vector<std::uint8_t> out;
  for (const std::string& chunk : chunks) decoder.decode(bytes(chunk), out);
  return text(out);
}

TEST(LineCharsetTest, EveryByteGoesOutAsTheConsolesGlyphAndComesBackAsOneKey) {
  std::string all;
  std::string all_encoded;
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    // Control codes stay single bytes in both directions, because on a line they act.
    // cp437_to_utf8 would give their glyphs, such as "☺" for 01h.
    const bool control = value < 0x20 || value == 0x7F;
    const std::string expected = control ? byte : cp437_to_utf8(byte);
    EXPECT_EQ(encoded(byte), expected) << value;
    EXPECT_EQ(decoded({expected}), byte) << value;
    all += byte;
    all_encoded += expected;
  }
  // All 256 in one run show that no byte changes how its neighbours are translated.
  EXPECT_EQ(encoded(all), all_encoded);
  EXPECT_EQ(decoded({all_encoded}), all);
}

TEST(LineCharsetTest, TypedTextThatIsNotOneCp437Character) {
  // Three-byte forms that are no valid character, E0 80 A9 and ED A0 80, are swallowed whole.
  // Bytes that cannot begin a character pass unchanged, and so does a lead byte once the next byte
  // fails to continue it.
  const struct {
    std::vector<std::string> chunks;
    std::string keys;
  } cases[] = {
      {{"\xc3", "\xa9"}, "\x82"},                          // "é" split between reads
      {{"a\xe2\x96", "\x91z"}, "a\xb0z"},                  // "░"
      {{"a\xe2\x82\xac\xe2\x98\xbaz"}, "az"},              // "€" and a control code's glyph: none
      {{"a\xf0\x9f\x98\x80z"}, "az"},                      // an emoji
      {{"\xe0\x80\xa9\xed\xa0\x80\xc0\xa9"}, "\xc0\xa9"},  // overlong, surrogate; C0 starts none
      {{"\x82\xb0"}, "\x82\xb0"},                          // CP437 from the terminal after all
      {{"\xc3\r"}, "\xc3\r"},                              // a character cut short by Enter
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.chunks), c.keys) << c.keys;
}

TEST(CursorProbeTest, ReportsAreTakenOutAndTellTheCharacterSet) {
  // The step between two reported columns decides: 10 to 11 is one column, so UTF-8; 10 to 12 is
  // two, so CP437. A jump from 80 to column 1 of the next row is not a step of one and counts as
  // CP437, as does a missing second report. The erase string steps back, blanks and steps back
  // again over as many columns as the chosen set used.
  const struct {
    std::vector<std::string> chunks;
    bool answered;
    LineCharset charset;
    std::string keys;
    std::string erase;
  } cases[] = {
      {{"\x1b[5;10R\x1b[5;11R"}, true, LineCharset::utf8, "", "\b \b"},
      {{"\x1b[5;10R", "\x1b[5;12R"}, true, LineCharset::cp437, "", "\b\b  \b\b"},
      {{"\x1b[5;", "1R"}, false, LineCharset::cp437, "", "\b\b  \b\b"},
      // Keys typed meanwhile, an arrow key among them, stay keys.
      {{"a\x1b[1;1R\x1b[Ab", "\x1b[1;2Rc"}, true, LineCharset::utf8, "a\x1b[Abc", "\b \b"},
      {{"\x1b\x1b[1;80R\x1b[2;1R"}, true, LineCharset::cp437, "\x1b", "\b\b  \b\b"},
      {{"x\x1b["}, false, LineCharset::cp437, "x\x1b[", "\b\b  \b\b"},  // silent; an Esc typed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    CursorProbe probe;
    std::vector<std::uint8_t> keys;
    for (const std::string& chunk : c.chunks) probe.take(bytes(chunk), keys);
    // The probe holds back what may be the start of a report; finish releases it, so ESC [ after x
    // comes out as typed keys.
    probe.finish(keys);
    EXPECT_EQ(probe.answered(), c.answered);
    EXPECT_EQ(probe.charset(), c.charset);
    EXPECT_EQ(text(keys), c.keys);
    EXPECT_EQ(probe.erase(), c.erase);
  }
}

}  // namespace
}  // namespace platform
