/*
 * Checks how PCBOARD.DAT becomes settings and how the line reader beneath it behaves. Each setting
 * belongs to a fixed line number, so most tests take a complete board file, change a few lines and
 * read it whole; others open a small text and call the reading functions one after another. The
 * reader holds one open file and a position in it as shared state: each call uses up input, and
 * the order of the calls must match the text. Reading past the end gives Ctrl-Z rather than an
 * error.
 */
#include "kit/session/pcboard_dat.h"

#include <gtest/gtest.h>

#include "kit/files/dos_memory_blocks.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/testing/seeding.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/local_door.h"

namespace kit::session {
namespace {

class PcboardDatTest : public ::testing::Test {
 protected:
  // Some settings depend on the caller as well as on the file, so the PCBoard state is cleared
  // along with them. The system directory tells read_pcboard_dat() where to look.
  void SetUp() override {
    clear_pcboard_sys();
    clear_pcboard_dat();
    set_environment(&DoorEnvironment::system_dir, board.dir());
  }
  void TearDown() override { readbas_close(); }

  // PCBOARD.DAT with some lines changed, read as the door reads it.
  void read_board(const std::vector<std::pair<int, std::string>>& changes) {
    // The numbers in changes count from 1, as the lines of PCBOARD.DAT do; lines not mentioned
    // keep the fixture's values.
    std::vector<std::string> lines = test_support::board_lines(board.dir());
    for (const auto& [number, value] : changes) lines[number - 1] = value;
    board.write_lines("PCBOARD.DAT", lines);
    read_pcboard_dat();
  }

  void open_text(std::string_view text) {
    board.write("CONFIG.TXT", text);
    readbas_open(board.path("CONFIG.TXT"));
    ASSERT_TRUE(readbas().file_opened);
  }

  test_support::TempBoard board;
};

TEST_F(PcboardDatTest, SwitchesAreOnOnlyForDashOrUpperCaseY) {
  struct Case {
    const char* line;
    bool on;
  } cases[] = {{"-1", true}, {"Yes", true}, {"y", false}, {"1", false}, {" -1", false}};
  // Upper-case Y leads "Yes" and turns it on, while the blank before -1 keeps that one off: a
  // switch line is not trimmed.
  for (const Case& c : cases) {
    // Clears a switch left on by the row before.
    clear_pcboard_dat();
    read_board({{90, c.line}});
    EXPECT_EQ(pcboard_dat().multi_node, c.on) << c.line;
  }
}

TEST_F(PcboardDatTest, CommPortIsTheFourthCharacterOfTheCleanLine) {
  struct Case {
    const char* line;
    // In COM2 the fourth character is the 2. In NONE it is an E, which is no digit, and an empty
    // line has none, so both give 0. Blanks and the # remark go first, which leaves COM1 in the
    // third row.
    std::uint16_t port;
  } cases[] = {{"COM2", 2}, {"NONE", 0}, {"  COM1 # the modem", 1}, {"", 0}};
  for (const Case& c : cases) {
    read_board({{52, c.line}});
    EXPECT_EQ(pcboard_dat().comm_port, c.port) << c.line;
  }
}

TEST_F(PcboardDatTest, DefaultColourJoinsAttributeAndColours) {
  struct Case {
    const char* attribute;
    const char* colours;
    // The code has to start with a reset, 0, so that no earlier attribute shines through. It is
    // put before "1" but not doubled when the attribute already starts with 0.
    const char* code;
  } cases[] = {{"1", "37;40", "0;1;37;40"}, {"0", "33;44", "0;33;44"}, {"0;1", "36", "0;1;36"}};
  for (const Case& c : cases) {
    read_board({{111, c.attribute}, {110, c.colours}});
    EXPECT_EQ(pcboard_dat().default_colour_code.view(), c.code);
  }
}

TEST_F(PcboardDatTest, CharactersPerSecondFollowTheConnectSpeed) {
  struct Case {
    const char* connect;
    // Ten bits a character make 2400 into 240 and 9600 into 960. The two faster speeds count for
    // half of that: 19200 gives 960 instead of 1920, and 38400 gives 1920.
    std::uint16_t cps;
  } cases[] = {{"2400", 240}, {"19200", 960}, {"38400", 1920}, {"9600", 960}};
  for (const Case& c : cases) {
    set_pcboard_sys(&PcboardSysState::local_caller, false);
    // Set before the file is read, because the rate is worked out during the reading.
    set_pcboard_sys(&PcboardSysState::connect_text, c.connect);
    read_board({});
    EXPECT_EQ(pcboard_dat().chars_per_second, c.cps) << c.connect;
  }
  // A local caller gets the fixed rate of 960, although the connect text still says 9600 from the
  // last row.
  set_pcboard_sys(&PcboardSysState::local_caller, true);
  read_board({});
  EXPECT_EQ(pcboard_dat().chars_per_second, 960);
}

TEST_F(PcboardDatTest, SettingsComeFromTheirLines) {
  read_board({{89, "3"},
              {90, "-1"},
              {91, "2"},
              {96, ".zip"},
              {97, "first key"},
              {106, "tenth key"},
              {113, " 02:00 # nightly"},
              {114, "oops"}});
  const PcboardDat& dat = pcboard_dat();
  EXPECT_EQ(dat.sysop_name.view(), "SYSOP");
  EXPECT_TRUE(dat.local_graphics);
  EXPECT_EQ(dat.users_file.view(), board.dir() + "/USERS");
  EXPECT_EQ(dat.caller_log_name.view(), board.dir() + "/CALLER2");  // node appended
  EXPECT_EQ(dat.inactivity_limit, 3);
  EXPECT_EQ(dat.node_number.view(), "2");
  EXPECT_EQ(dat.board_name.view(), "The Test Board");
  EXPECT_EQ(dat.archive_extension.view(), ".zip");
  EXPECT_EQ(dat.function_keys[0].view(), "first key");
  EXPECT_EQ(dat.function_keys[9].view(), "tenth key");
  EXPECT_EQ(dat.event_time.view(), "02:00");
  EXPECT_EQ(dat.event_cutoff_minutes, 0);  // not a number
  EXPECT_TRUE(dat.extended_layout);
}

TEST_F(PcboardDatTest, VersionDecidesTheExtendedLayoutAndWhetherItIsTested) {
  struct Case {
    const char* version;
    bool extended;
    // The digit before the point decides whether the version is tested: 14 is, 15 is not. The
    // character after it decides the layout, where 0 means the plain one and the byte E9 counts as
    // extended. A line too short to hold either is plain and untested.
    bool untested;
  } cases[] = {{"*** PCBoard Version 14.5 data file ***", true, false},
               {"*** PCBoard Version 14.0 data file ***", false, false},
               {"*** PCBoard Version 15.0 data file ***", false, true},
               {"*** PCBoard Version 15.5 data file ***", true, true},
               {"*** PCBoard Version 14.\xE9 data file ***", true, false},
               {"short", false, true}};
  for (const Case& c : cases) {
    read_board({{1, c.version}});
    EXPECT_EQ(pcboard_dat().extended_layout, c.extended) << c.version;
    EXPECT_EQ(pcboard_dat().untested_version, c.untested) << c.version;
    EXPECT_EQ(pcboard_dat().board_name.view(), "The Test Board");  // same line numbers
  }
}

TEST_F(PcboardDatTest, LinesPastTheEndReadAsCtrlZ) {
  board.write_lines("PCBOARD.DAT", {"*** PCBoard Version 14.5 data file ***", "THE SYSOP"});
  read_pcboard_dat();
  const PcboardDat& dat = pcboard_dat();
  EXPECT_EQ(dat.sysop_name.view(), "THE SYSOP");
  // A missing text line is the Ctrl-Z itself. It is neither a dash nor a Y, holds no number and
  // has no fourth character, which gives the false and the zeros below.
  EXPECT_EQ(dat.users_file.view(), "\x1a");
  EXPECT_FALSE(dat.multi_node);
  EXPECT_EQ(dat.inactivity_limit, 0);
  EXPECT_EQ(dat.comm_port, 0);
}

TEST_F(PcboardDatTest, LineKinds) {
  open_text("  12345678901234 # note\r\n  42\r\n-1\r\n");
  util::BoundedString<10> text;
  // The ten characters taken are two blanks and 12345678, and cleaning drops the blanks. The rest
  // of the long line is skipped, so the next call starts on the 42.
  read_clean_line(text);
  EXPECT_EQ(text.view(), "12345678");  // the first 10 characters, then cleaned
  EXPECT_EQ(read_number(), 42);
  EXPECT_TRUE(read_switch());
  EXPECT_TRUE(readbas_eof());
  util::BoundedString<20> past_end;
  read_setting_line(past_end);
  EXPECT_EQ(past_end.view(), "\x1a");
  EXPECT_EQ(read_number(), 0);
}

TEST_F(PcboardDatTest, FieldsAreCommaSeparated) {
  open_text(
      "  C:\\UP\\ ,more\r\n"
      "# a comment line\r\n"
      "ABCDEFGHIJKLMN,c:\\files\\,  17 items\n"
      "last");
  util::BoundedString<65> field;
  // The second argument limits the length: 10 cuts the third field to ABCDEFGHIJ and drops the
  // rest up to the comma. The reads go through the text in order and cross from line to line by
  // themselves.
  read_field(field, 65);
  EXPECT_EQ(field.view(), "C:\\UP\\ ");  // leading blanks go, the one before the comma stays
  read_field(field, 65);
  EXPECT_EQ(field.view(), "more");
  read_field(field, 10);
  EXPECT_EQ(field.view(), "ABCDEFGHIJ");  // the comment line is passed over
  // A directory field is put in upper case and loses its closing backslash.
  read_dir_field(field);
  EXPECT_EQ(field.view(), "C:\\FILES");
  EXPECT_EQ(read_number_field(), 17);  // a line may end in LF alone
  read_field(field, 65);
  EXPECT_EQ(field.view(), "last");
  read_field(field, 65);
  EXPECT_EQ(field.view(), "\x1a");
}

TEST_F(PcboardDatTest, EmptyOrMissingNamesOpenNothing) {
  readbas_open("");
  EXPECT_FALSE(readbas().file_opened);
  readbas_open(board.path("NO-SUCH.DAT"));
  EXPECT_FALSE(readbas().file_opened);
  // With no file open the reader reports the end, so a loop that reads until then stops at once.
  EXPECT_TRUE(readbas_eof());
}

}  // namespace
}  // namespace kit::session

namespace kit::session {
namespace {

TEST(ReadbasReopen, OpeningWhileAFileIsOpenWarnsAndReleasesTheFirst) {
  test_support::LocalDoor door(true);
  door.board().write_lines("FIRST.TXT", {"first"});
  door.board().write_lines("SECOND.TXT", {"second"});
  // Measured before the first open. A buffer still held at the end would leave a smaller largest
  // block.
  std::uint32_t free_before = kit::files::dos_largest_block();
  readbas_open(door.board().path("FIRST.TXT"));
  readbas_open(door.board().path("SECOND.TXT"));
  EXPECT_TRUE(door.screen_contains("?READBAS: openfile")) << door.row(1);
  EXPECT_EQ(read_raw_line().view(), "second");
  readbas_close();
  EXPECT_EQ(kit::files::dos_largest_block(), free_before);  // no buffer left behind
}

}  // namespace
}  // namespace kit::session
