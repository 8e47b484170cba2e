/*
 * Checks which access list entry check_access applies to a requested file, what security and
 * password that entry demands, and what a refusal leaves on the screen, in the caller log and in
 * the debug trace. The fixture writes the list into the door's board directory and sends the
 * caller log there too. Its check() seeds the security level and the typed keys before the call,
 * because a password prompt takes its answer from the type-ahead.
 */
#include "kit/files/access_check.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/user_record.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "tests/support/local_door.h"
#include "util/saved_text.h"

using kit::session::UserFields;

namespace {

// The entries cover the forms a line can take: a directory with or without the closing backslash,
// an empty pattern for a whole directory, an empty directory for any place, and an empty password
// for a check of security alone. "C:,SECRET" guards a file named SECRET in the root, which is a
// different thing from the directory in the first entry.
constexpr const char* access_list =
    "# directory, files, security, password\n"
    "C:\\SECRET\\,*.*,10,OPENUP\n"
    "C:\\FILES,BIG*.ZIP,50,FREE\n"
    "C:\\FILES,*.TXT,10,words\n"
    "C:\\PRIVATE,,30,\n"
    "C:,SECRET,200,\n"
    ",NOTIME.ARC,0,NOTIME\n";

class AccessCheck : public ::testing::Test {
 protected:
  AccessCheck() {
    door.board().write("ACCESS.LST", access_list);
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::caller_log_name,
                                  door.board().path("CALLER.LOG"));
    // The time limit must not end the session while a password is typed.
    kit::session::set_environment(&kit::session::DoorEnvironment::run_mode, 'K');
    // No Enter pauses after the refusals.
    kit::session::set_user_field(UserFields::expert_mode, 'Y');
    // A prompt nobody answers runs into the keyboard time-out instead of waiting for ever.
    kit::session::set_pcboard_dat(&kit::session::PcboardDat::inactivity_limit, 1);
    door.step_clock_while_sleeping();
  }

  // The queued keys must survive key_input_init, which runs after them to clear what an earlier
  // call left in the key input state, such as an ended session. Without that reset, a time-out in
  // one case could spoil the next.
  bool check(std::string_view file, std::uint16_t security, std::string_view typed = "") {
    kit::session::set_pcboard_sys(&kit::session::PcboardSysState::current_security, security);
    kit::terminal::set_type_ahead(typed);
    kit::terminal::key_input_init();
    return kit::files::check_access(file, door.board().path("ACCESS.LST"));
  }

  // Rows are joined with line breaks, so a search finds only text that stands within one row.
  std::string screen() const {
    std::string text;
    for (int row = 1; row <= 23; ++row) text += door.row(row) + "\n";
    return text;
  }

  test_support::LocalDoor door;
};

TEST_F(AccessCheck, FirstFittingEntryDecides) {
  struct Case {
    const char* file;
    std::uint16_t security;
    const char* typed;
    bool granted;
  };
  // The level has to reach the entry's number, not exceed it: 50 opens BIGGAME.ZIP and 40 does
  // not. README.TXT passes over BIG*.ZIP, fits *.TXT, and is then decided by the password,
  // compared without regard to case. C:/FILES/../SECRET/PLAN.DOC comes down to C:\SECRET\PLAN.DOC,
  // and a ".." at the root stays at the root.
  const Case cases[] = {
      {"C:\\FILES\\BIGGAME.ZIP", 50, "", true},        // FREE: no password asked
      {"C:\\FILES\\BIGGAME.ZIP", 40, "", false},       // too low a security
      {"C:\\FILES\\README.TXT", 10, "words\r", true},  // typed in lower case
      {"C:\\FILES\\README.TXT", 10, "WORDS\r", true},
      {"C:\\FILES\\README.TXT", 10, "wrong\r", false},
      {"C:\\FILES\\README.TXT", 10, "\r", false},  // no answer
      {"C:\\SECRET\\PLAN.DOC", 10, "openup\r", true},
      {"c:\\secret\\plan.doc", 10, "\r", false},  // lower case: still asked for
      // Other spellings of the same directory: still asked for.
      {"C:\\.\\SECRET\\PLAN.DOC", 10, "\r", false},
      {"C:\\\\SECRET\\PLAN.DOC", 10, "\r", false},
      {"C:/FILES/../SECRET/PLAN.DOC", 10, "\r", false},
      {"C:\\..\\SECRET\\PLAN.DOC", 10, "\r", false},
      {"C:\\SECRET", 200, "", true},
      {"C:\\.\\SECRET", 100, "", false},
      {"C:\\\\SECRET", 100, "", false},
      {"C:\\PRIVATE\\ANY.ZIP", 20, "", false},  // no pattern: every file of the directory
      {"C:\\PRIVATE\\ANY.ZIP", 30, "", true},
      {"D:\\ANY\\NOTIME.ARC", 0, "", true},   // NOTIME: no password asked
      {"C:\\FILES\\OTHER.EXE", 0, "", true},  // no entry fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.typed);
    EXPECT_EQ(check(c.file, c.security, c.typed), c.granted);
    // Tells a refused password from a refusal for another reason: had the entry been decided
    // without a prompt, the typed keys would still be queued. Expert mode matters here, since an
    // Enter pause could take them as well.
    EXPECT_TRUE(kit::terminal::output().type_ahead.empty()) << "the password was never asked";
  }
}

TEST_F(AccessCheck, RefusalIsShownAndLogged) {
  EXPECT_FALSE(check("C:\\FILES\\BIGGAME.ZIP", 40));
  EXPECT_TRUE(door.screen_contains("Insufficient Download Security for (BIG*.ZIP)"));
  EXPECT_NE(
      door.board().read("CALLER.LOG").find("      Insufficient Download Security for (BIG*.ZIP)"),
      std::string::npos);

  // An entry for every file shows the requested name; a caller who is no expert gets the pause.
  kit::session::set_user_field(UserFields::expert_mode, 'N');
  kit::terminal::reset_line_counter(5);
  // Security 5 is below the entry's 10, so the refusal comes before a password is asked and the
  // queued Enter is left for the pause.
  EXPECT_FALSE(check("C:\\SECRET\\PLAN.DOC", 5, "\r"));
  EXPECT_TRUE(kit::terminal::output().type_ahead.empty()) << "the Enter pause took the Enter";
  EXPECT_TRUE(door.screen_contains("Insufficient Download Security for (PLAN.DOC)"));
}

TEST_F(AccessCheck, PasswordsAreNeverShownOrLogged) {
  kit::session::set_resource_name(&kit::session::ResourceFiles::capture_file_name,
                                  door.board().path("DEBUG.OUT"));
  // The trace takes its file name from the resource set above, so the name has to be in place
  // before the trace opens.
  kit::files::open_debug_trace();
  EXPECT_FALSE(check("C:\\FILES\\README.TXT", 10, "guess\r"));
  kit::files::close_debug_trace();

  const std::string shown = screen();
  const std::string logged = door.board().read("CALLER.LOG");
  const std::string traced = door.board().read("DEBUG.OUT");
  // Each typed letter appears as one dot, so "guess" leaves five.
  EXPECT_NE(shown.find("Enter password for (*.TXT) access: ....."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Incorrect password (*****) for (*.TXT)"), std::string::npos) << shown;
  EXPECT_NE(logged.find("Incorrect password (*****) for (*.TXT)"), std::string::npos);
  for (const std::string* text : {&shown, &logged, &traced}) {
    EXPECT_EQ(text->find("guess"), std::string::npos);
    // Passwords match in either case, so an upper-case copy of the typed word is looked for as
    // well.
    EXPECT_EQ(text->find("GUESS"), std::string::npos);
    EXPECT_EQ(text->find("WORDS"), std::string::npos);
  }
}

}  // namespace
