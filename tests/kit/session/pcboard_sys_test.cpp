/*
 * Checks that PCBOARD.SYS and the user's record are read into shared session state, turned into
 * the values the door uses, and written back without harming what the door does not own. A test
 * writes a file, loads it, perhaps changes a field, stores it and compares the bytes on disk.
 * Loading must come before storing, because the stored length and the place of the user's record
 * come from the load. The last test guards the seeding helpers themselves.
 */
#include "kit/session/pcboard_sys.h"

#include <gtest/gtest.h>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/user_record.h"
#include "kit/testing/seeding.h"
#include "platform/dos_clock.h"
#include "tests/support/bbs_fixture.h"

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace kit::session {
namespace {

class PcboardSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_pcboard_sys();
    clear_user_record();
    clear_pcboard_dat();
    // Has to come before the paths are set, or it would wipe them again.
    clear_door_environment();
    // The new file is written in the system directory: each test has a directory of its own.
    set_environment(&DoorEnvironment::system_dir, board.dir());
    set_environment(&DoorEnvironment::pcboard_sys_path, board.path("PCBOARD.SYS"));
    set_environment(&DoorEnvironment::doorbat_path, board.path("$DOOR.BAT"));
    set_pcboard_dat(&PcboardDat::users_file, board.path("USERS"));
    // Expiry is judged against today's date, so the clock is pinned to 15 March 1992.
    platform::dos_clock_set({1992, 3, 15, 0}, {10, 30, 0, 0});
  }
  void TearDown() override { platform::dos_clock_init(); }

  // A PCBOARD.SYS of the given length: the caller's image, then bytes counting up.
  std::string sys_file(std::size_t length) {
    // The 2 is the caller's user number, the record that load_user_record() is asked for later.
    PcboardSysRecord image = test_support::remote_caller(2);
    std::string bytes(reinterpret_cast<const char*>(image.bytes().data()), image.size);
    // The count wraps after 255, which still gives the long extension a pattern in which a shift
    // or a cut shows. For 128 bytes the loop does nothing and resize() trims the image instead.
    for (std::size_t i = 0; bytes.size() < length; ++i) bytes += static_cast<char>(i);
    bytes.resize(length);
    return bytes;
  }

  test_support::TempBoard board;
};

TEST_F(PcboardSysTest, WrittenBackExactlyAsLongAsRead) {
  // The image takes at most 144 bytes and the rest is kept as the extension: 200 splits into 144
  // and 56, 1144 into 144 and 1000. A file of 128 bytes fills only part of the image and must not
  // grow to 144 when stored.
  for (std::size_t length : {128u, 144u, 200u, 1144u}) {
    std::string original = sys_file(length);
    board.write("PCBOARD.SYS", original);
    load_pcboard_sys();
    const PcboardSysState& sys = pcboard_sys();
    EXPECT_EQ(sys.image_length, std::min<std::size_t>(length, 144));
    EXPECT_EQ(sys.extension_length, length > 144 ? length - 144 : 0);
    if (length == 128) {
      EXPECT_EQ(sys.image.bytes()[130], 0);  // the rest of the image stays zero
    }
    store_pcboard_sys(false);
    EXPECT_EQ(board.read("PCBOARD.SYS"), original) << length;
  }
}

TEST_F(PcboardSysTest, AbnormalEndBlanksTheCallerPart) {
  std::string original = sys_file(200);
  board.write("PCBOARD.SYS", original);
  load_pcboard_sys();
  // Set after loading, so the X is also proof that the image in memory is what gets written, not
  // the old file.
  set_caller_field(PcboardSysFields::sysop_next, 'X');
  store_pcboard_sys(true);
  std::string written = board.read("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 200u);
  EXPECT_EQ(written.substr(0, 8), original.substr(0, 8));  // the four flags
  EXPECT_EQ(written[8], 'X');
  // The blanks run from byte 9 up to byte 128, 119 in all, which covers the caller's own data. The
  // board's flags in front and the bytes from 128 on are kept.
  EXPECT_EQ(written.substr(9, 119), std::string(119, ' '));
  EXPECT_EQ(written.substr(128, 14), original.substr(128, 14));
  EXPECT_EQ(written.substr(144), original.substr(144));
}

TEST_F(PcboardSysTest, SessionValuesDerivedFromTheImage) {
  PcboardSysRecord image = test_support::remote_caller(2);
  // The control character after the digits must not reach the connect text.
  image.set(PcboardSysFields::connect_speed, "9600\x01");
  // Of the graphics bytes, '7' leaves graphics off, while 'Y' below turns it on.
  image.set(PcboardSysFields::graphics_mode, '7');
  image.set(PcboardSysFields::language, ".SP ");
  board.write("PCBOARD.SYS", test_support::record_bytes<PcboardSysRecord>({image}));
  load_pcboard_sys();
  // The reference stays bound to the one shared state, so after the second load the same name
  // shows the new values.
  const PcboardSysState& sys = pcboard_sys();
  EXPECT_FALSE(sys.local_caller);
  EXPECT_EQ(sys.connect_text.view(), "9600");
  EXPECT_FALSE(sys.graphics_mode);
  EXPECT_EQ(sys.caller_first_name.view(), "ALICE");
  EXPECT_EQ(sys.language_extension.view(), ".SP");

  image.set(PcboardSysFields::connect_speed, "Local");
  image.set(PcboardSysFields::graphics_mode, 'Y');
  board.write("PCBOARD.SYS", test_support::record_bytes<PcboardSysRecord>({image}));
  load_pcboard_sys();
  EXPECT_TRUE(sys.local_caller);
  EXPECT_TRUE(sys.graphics_mode);
}

TEST_F(PcboardSysTest, UserRecordSecurityFollowsExpiry) {
  struct Case {
    bool checked;
    const char* expiry;
    // An expired account drops from its normal level, 10, to its expired level, 5. The date itself
    // is still good, so 920315 passes on that very day and 920314 does not. 000000 means no
    // expiry, and with checking off an old date has no effect.
    std::uint16_t security;
  } cases[] = {{true, "000000", 10},
               {true, "910101", 5},
               {true, "920315", 10},  // expires after today
               {true, "920314", 5},
               {false, "910101", 10}};
  for (const Case& c : cases) {
    UserRecord sysop = test_support::user("SYSOP", "HOME");
    UserRecord caller = test_support::user("ALICE SMITH", "SPRINGFIELD");
    caller.set(UserFields::expiry_date, c.expiry);
    caller.set(UserFields::expired_security, 5);
    board.write("USERS", test_support::record_bytes<UserRecord>({sysop, caller}));
    set_pcboard_dat(&PcboardDat::expiry_checked, c.checked);
    // Records count from 1: the sysop is the first and the caller the second.
    load_user_record(2);
    EXPECT_EQ(user_record().get(UserFields::name).substr(0, 11), "ALICE SMITH");
    EXPECT_EQ(pcboard_sys().current_security, c.security) << c.expiry;
  }
}

TEST_F(PcboardSysTest, ConferenceIsAlwaysZeroAndRecordGoesBackInPlace) {
  UserRecord caller = test_support::user("ALICE SMITH", "SPRINGFIELD");
  // 255 together with an extended number of 3 asks for another conference, yet the session is
  // expected to be in 0.
  caller.set(UserFields::last_conference, 255);
  caller.set(UserFields::conference_ext, 3);
  UserRecord other = test_support::user("BOB", "SHELBYVILLE");
  // The caller stands between two other records, so a store that lands one place off, or runs over
  // its end, changes a neighbour and fails the comparison of the whole file.
  board.write("USERS", test_support::record_bytes<UserRecord>({other, caller, other}));
  board.write("PCBOARD.SYS", sys_file(144));
  load_pcboard_sys();
  load_user_record(pcboard_sys().image.get(PcboardSysFields::user_number));
  EXPECT_EQ(pcboard_sys().current_conference, 0);
  EXPECT_EQ(pcboard_sys().caller_full_name.view(), "ALICE SMITH");

  set_user_field(UserFields::elapsed_minutes, 42);
  store_user_record();
  caller.set(UserFields::elapsed_minutes, 42);
  EXPECT_EQ(board.read("USERS"), test_support::record_bytes<UserRecord>({other, caller, other}));
}

// Seeding the graphics mode alone would leave the image's byte saying otherwise, a session the
// door never has.
TEST(PcboardSysSeeding, GraphicsModeOnlyThroughItsOwnCall) {
  // The death test runs the call in a child process, so the session of this one is untouched. The
  // second argument must match the message, which names the call to use instead.
  EXPECT_DEATH(set_pcboard_sys(&PcboardSysState::graphics_mode, true), "set_graphics_mode");
  set_graphics_mode(true);
  EXPECT_TRUE(pcboard_sys().graphics_mode);
  EXPECT_EQ(pcboard_sys().image.get(PcboardSysFields::graphics_mode), 'Y');
}

}  // namespace
}  // namespace kit::session
