/*
 * Fills the two fixed-layout node records field by field and compares the raw bytes, so a field
 * that moves or changes width fails here even if set and get still agree with each other. One
 * record holds plain text padded with blanks, the other holds texts with a length byte in front.
 * The status letters' display texts are checked in between.
 */
#include "nodefiles/node_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace nodefiles;

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(UsernetRecord, FieldsAtTheirOffsets) {
  UsernetRecord record;
  record.set(UsernetFields::status, 'T');
  // This byte has no field in the test and is written directly; setting the node afterwards must
  // leave it alone.
  record.bytes()[1] = '2';
  record.set(UsernetFields::node, "3");
  record.set(UsernetFields::name, "JOHN Q. PUBLIC");
  record.set(UsernetFields::city, "ST. LOUIS, MO");
  // The 53 bytes are the status, the byte set by hand, the node digit with a blank, 25 for the
  // name and 24 for the city.
  EXPECT_EQ(text_of(record.bytes()),
            std::string("T23 JOHN Q. PUBLIC           ST. LOUIS, MO           ", 53));
  EXPECT_EQ(record.get(UsernetFields::name), "JOHN Q. PUBLIC           ");
  EXPECT_EQ(record.get(UsernetFields::city).size(), 24u);
  EXPECT_TRUE(has_node(record));
  // The '2' in byte 1 is still there, so has_node must not take it for a node number.
  record.set(UsernetFields::node, "");
  EXPECT_FALSE(has_node(record));
}

TEST(ActivityText, EachLetterTwentyTwoCharacters) {
  struct Case {
    std::uint8_t status;
    std::string_view text;
  };
  // Letter case matters: 'A' has its own text, while 'a' gets the same one as 0 and the unlisted
  // 'X'.
  const Case cases[] = {
      {' ', "No Caller This Node   "}, {'A', "Available for CHAT    "},
      {'D', "Out of code in DOS    "}, {'E', "Entering a message    "},
      {'G', "Chatting with GROUP   "}, {'L', "Auto-Logoff pending   "},
      {'O', "Logging into system   "}, {'P', "Paging the SysOp      "},
      {'R', "Chat request sent     "}, {'T', "Transferring a file   "},
      {'U', "Unavailable for CHAT  "}, {'a', "Chatting/Waiting      "},
      {0, "Chatting/Waiting      "},   {'X', "Chatting/Waiting      "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(activity_text(c.status), c.text) << int(c.status);
    EXPECT_EQ(activity_text(c.status).size(), 22u);
  }
}

TEST(NodeActivityRecord, CountedTextsAtTheirOffsets) {
  NodeActivityRecord record;
  record.set(NodeActivityFields::name, "John Q. Public");
  record.set(NodeActivityFields::city, "St. Louis, Mo");
  record.set(NodeActivityFields::door, "A door name longer than twenty");
  record.set(NodeActivityFields::time_on, "03-15-92 (14:35)");
  // Each text starts with its length byte: 0 for the name, 26 for the city, 51 for the door and 72
  // for the time. The last text fills bytes 73 to 88.
  EXPECT_EQ(record.bytes()[0], 14);
  EXPECT_EQ(text_of(std::span(record.bytes()).subspan(1, 14)), "John Q. Public");
  EXPECT_EQ(record.bytes()[26], 13);
  // The door name has 30 characters; the length byte must give the 20 that were stored, not the 30
  // that were offered.
  EXPECT_EQ(record.bytes()[51], 20);
  EXPECT_EQ(text_of(std::span(record.bytes()).subspan(52, 20)), "A door name longer t");
  EXPECT_EQ(record.bytes()[72], 16);
  EXPECT_EQ(text_of(std::span(record.bytes()).subspan(73, 16)), "03-15-92 (14:35)");
  EXPECT_EQ(record.get(NodeActivityFields::door), "A door name longer t");
  EXPECT_EQ(record.get(NodeActivityFields::time_on), "03-15-92 (14:35)");

  // A zero record holds four empty texts; a damaged length byte reads as the field's maximum.
  record.fill(0);
  EXPECT_TRUE(record.get(NodeActivityFields::name).empty() &&
              record.get(NodeActivityFields::door).empty() &&
              record.get(NodeActivityFields::time_on).empty());
  // Taken at its word, 200 would make the text run from byte 73 to byte 272, far beyond its 16
  // characters.
  record.bytes()[72] = 200;
  EXPECT_EQ(record.get(NodeActivityFields::time_on).size(), 16u);
}

}  // namespace
