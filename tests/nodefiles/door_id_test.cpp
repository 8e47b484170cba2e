/*
 * Writes small DOORID.DAT files made of line pairs, an identifier line and then a name line, and
 * checks both what find_door_name returns and what it leaves in the caller's bounded string. The
 * first test settles which pair wins and how a name is cut to size; the second covers the
 * end-of-file mark, overlong lines and the different failures. Every test builds its own temporary
 * directory.
 */
#include "nodefiles/door_id.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace {

using nodefiles::DoorIdLookup;

TEST(DoorId, FirstMatchingPairWins) {
  test_support::TempDir dir;
  // Letter case is ignored but a trailing blank counts, so "MAIN" passes over the "MAIN " pair and
  // takes the name under "main".
  dir.write("DOORID.DAT",
            "MAIN \r\nNot this one\r\n"
            "main\r\nMain Board\r\n"
            "TW\r\nTradeWars with a name of 25\r\n"
            "tw\r\nSecond TW\r\n"
            "LF\nUnix line\n"
            "LAST\r\n");
  struct Case {
    std::string_view identifier;
    DoorIdLookup result;
    std::string_view name;
  };
  const Case cases[] = {
      {"MAIN", DoorIdLookup::found, "Main Board"},
      {"main", DoorIdLookup::found, "Main Board"},
      {"MAIN ", DoorIdLookup::found, "Not this one"},
      {"Tw", DoorIdLookup::found, "TradeWars with a nam"},
      {"LF", DoorIdLookup::found, "Unix line"},
      {"LAST", DoorIdLookup::found, ""},
      {"NONE", DoorIdLookup::not_found, ""},
      {"", DoorIdLookup::not_found, ""},
  };
  for (const Case& c : cases) {
    // The old text shows that a failed lookup, or a match with an empty name line, clears the
    // name.
    util::BoundedString<20> name("stale");
    EXPECT_EQ(nodefiles::find_door_name(dir.path() + "/doorid.dat", c.identifier, name), c.result)
        << c.identifier;
    EXPECT_EQ(name, c.name) << c.identifier;
  }
}

TEST(DoorId, EndOfFileMarkAndLongLines) {
  test_support::TempDir dir;
  // Only the first 255 of the 300 characters count. The other 45 must not become a line of their
  // own, or every later identifier would be taken for a name.
  dir.write("DOORID.DAT",
            std::string(300, 'X') + "\r\nLong\r\nAFTER\r\nAfter\r\n\x1a" + "HIDDEN\r\nHidden\r\n");
  util::BoundedString<20> name;
  EXPECT_EQ(nodefiles::find_door_name(dir.file("DOORID.DAT"), std::string(255, 'X'), name),
            DoorIdLookup::found);
  EXPECT_EQ(name, "Long");
  EXPECT_EQ(nodefiles::find_door_name(dir.file("DOORID.DAT"), "AFTER", name), DoorIdLookup::found);
  EXPECT_EQ(nodefiles::find_door_name(dir.file("DOORID.DAT"), "HIDDEN", name),
            DoorIdLookup::not_found);
  EXPECT_EQ(nodefiles::find_door_name(dir.file("MISSING.DAT"), "AFTER", name),
            DoorIdLookup::unreadable);
  EXPECT_TRUE(name.empty());
  // A directory opens on no DOS.
  EXPECT_EQ(nodefiles::find_door_name(dir.path(), "AFTER", name), DoorIdLookup::unreadable);
  // The process's own memory opens but cannot be read from its start, like a failing disk.
  EXPECT_EQ(nodefiles::find_door_name("/proc/self/mem", "AFTER", name), DoorIdLookup::read_error);
}

}  // namespace
