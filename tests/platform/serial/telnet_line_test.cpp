#include "platform/serial/telnet_line.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace std::literals;

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(TelnetLineTest, CallersDataLeavesCommandsAndLineEndsBehind) {
  const struct {
    std::vector<std::string_view> chunks;
    std::string data;
  } cases[] = {
      {{"plain text"}, "plain text"},
      {{"a\r\0b"sv}, "a\rb"},
      {{"a\r\nb"}, "a\rb"},
      {{"a\r", "\nb"}, "a\rb"},  // the line end split between two reads
      {{"\r\r\n"}, "\r\r"},
      {{"x\xff\xffy"}, "x\xffy"},
      {{"o\xff\xfb\x18k"}, "ok"},  // a WILL in the middle of the text
      {{"o\xff", "\xf1k"}, "ok"},  // a NOP split between two reads
  };
  for (const auto& c : cases) {
    TelnetLine line;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> to_caller;
    for (const std::string_view chunk : c.chunks) line.decode(bytes(chunk), data, to_caller);
    EXPECT_EQ(text(data), c.data) << c.data;
  }
}

TEST(TelnetLineTest, AnswersOptionsAndKeepsTheWindowSize) {
  TelnetLine line;
  std::vector<std::uint8_t> to_caller;
  line.start(to_caller);
  to_caller.clear();
  std::vector<std::uint8_t> data;
  // The client agrees to our echo, asks for one we do not do, and reports its window.
  line.decode(bytes("\xff\xfd\x01\xff\xfd\x18\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0"sv), data,
              to_caller);
  EXPECT_EQ(text(to_caller), "\xff\xfc\x18");
  EXPECT_TRUE(data.empty());
  ASSERT_TRUE(line.window_size());
  EXPECT_EQ(line.window_size()->columns, 132);
  EXPECT_EQ(line.window_size()->rows, 50);

  std::vector<std::uint8_t> sent;
  line.encode(bytes("\xff\x01"), sent);
  EXPECT_EQ(text(sent), "\xff\xff\x01");
}

TEST(TelnetLineTest, OffersTheCharsetOptionAndTakesTheClientsChoice) {
  const struct {
    std::string_view client;  // what the client says after the server's offers
    std::string_view server;  // what the server answers
    std::optional<LineCharset> charset;
  } cases[] = {
      // The client takes the offer, is asked for UTF-8 or IBM437 and accepts one.
      {"\xff\xfd\x2a\xff\xfa\x2a\x02utf-8\xff\xf0"sv, "\xff\xfa\x2a\x01;UTF-8;IBM437\xff\xf0",
       LineCharset::utf8},
      {"\xff\xfd\x2a\xff\xfa\x2a\x02IBM437\xff\xf0"sv, "\xff\xfa\x2a\x01;UTF-8;IBM437\xff\xf0",
       LineCharset::cp437},
      {"\xff\xfd\x2a\xff\xfa\x2a\x03\xff\xf0"sv, "\xff\xfa\x2a\x01;UTF-8;IBM437\xff\xf0",
       std::nullopt},
      {"\xff\xfe\x2a"sv, "", std::nullopt},  // refused
      // The client offers it itself and asks for a list: the first the door can send is taken.
      {"\xff\xfb\x2a\xff\xfa\x2a\x01 ISO-8859-1 UTF-8 CP437\xff\xf0"sv,
       "\xff\xfd\x2a\xff\xfa\x2a\x02UTF-8\xff\xf0", LineCharset::utf8},
      {"\xff\xfb\x2a\xff\xfa\x2a\x01[TTABLE]\x01;KOI8-R\xff\xf0"sv,
       "\xff\xfd\x2a\xff\xfa\x2a\x03\xff\xf0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.client)));
    TelnetLine line(true);
    std::vector<std::uint8_t> to_caller;
    line.start(to_caller);
    EXPECT_NE(text(to_caller).find("\xff\xfb\x2a"), std::string::npos);
    to_caller.clear();
    std::vector<std::uint8_t> data;
    line.decode(bytes(c.client), data, to_caller);
    EXPECT_EQ(text(to_caller), c.server);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(line.charset_answer().answered);
    EXPECT_EQ(line.charset_answer().charset, c.charset);
  }
  // A request after the line has settled on CP437 can have only that.
  TelnetLine settled(true);
  std::vector<std::uint8_t> answer;
  settled.start(answer);
  settled.settle_charset(LineCharset::cp437);
  answer.clear();
  std::vector<std::uint8_t> data;
  settled.decode(bytes("\xff\xfb\x2a\xff\xfa\x2a\x01;UTF-8;IBM437\xff\xf0"sv), data, answer);
  EXPECT_EQ(text(answer), "\xff\xfd\x2a\xff\xfa\x2a\x02IBM437\xff\xf0");
  // Without finding out, the option is neither offered nor taken.
  TelnetLine plain;
  std::vector<std::uint8_t> to_caller;
  plain.start(to_caller);
  EXPECT_EQ(text(to_caller).find("\x2a"), std::string::npos);
}

}  // namespace
}  // namespace platform
