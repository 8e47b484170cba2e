#include "util/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(WildcardMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "x.y", true},
      {"*.", "README", true},
      {"*.", "README.", true},
      {"*.", "READ.ME", false},
      // The first "." after position 9 does not count as an extension.
      {"*.", "LONGERNAME.X", true},
      {"FILE?.TXT", "file1.txt", true},
      {"FILE?.TXT", "FILE.TXT", false},
      {"A*B", "AB", true},
      {"A*B", "AXXB", true},
      {"A*B", "AXXBC", false},
      {"AB*", "AB", false},
      {"AB*", "ABC", true},
      {"*.ZIP", "UP.ZIP", true},
      {"*.ZIP", "UP.ZIPX", false},
      {"?", "", false},
      // Only the first 12 characters of the name count.
      {"ABCDEFGH.IJK", "ABCDEFGH.IJKLM", true},
      // A blank in the pattern takes the end of the name; a "*" after it finds no more name.
      {"A *B", "A", false},
      // The pattern is taken as given: lower case never matches.
      {"file.txt", "file.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(util::wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(FileNames, Parts) {
  struct Case {
    const char* path;
    const char* name;
    const char* directory;
  };
  const Case cases[] = {
      {"C:/UP/X.ZIP", "X.ZIP", "C:/UP"},
      {"\\A\\B.TXT", "B.TXT", "\\A"},
      {"UP\\X.ZIP", "UP\\X.ZIP", "UP"},
      {"C:\\PCB\\X.TXT", "X.TXT", "C:\\PCB"},
      {"C:\\X", "X", "C:"},
      {"C:X", "X", "C:"},
      {"X", "X", ""},
      {"", "", ""},
      // A path starting below "A" keeps its directory.
      {"1:\\X", "1:\\X", "1:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::file_name_part(c.path), c.name) << c.path;
    EXPECT_EQ(util::dir_part(c.path), c.directory) << c.path;
  }
}

TEST(FileNames, Joining) {
  EXPECT_EQ(util::path_join("C:\\PCB", "pcboard.sys"), "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(util::path_join("C:\\PCB\\", "pcboard.sys"), "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(util::path_join("", "X"), "\\X");
  EXPECT_EQ(util::path_concat("c:\\gen\\", "blt", ".g"), "C:\\GEN\\BLT.G");
  // Results keep 50 characters.
  EXPECT_EQ(util::path_join(std::string(48, 'd'), "name").size(), 50u);
}

}  // namespace
