/*
 * Runs a door session inside the test process and drives its keyboard, clock and screen. Both
 * constructors go through start, which enters the board's directory, starts the kit and then sets
 * the clock and the caller's time fields to match. The platform state is shared by the whole
 * process, so sessions must follow one another, and the destructor stops the CPU, resets the clock
 * and returns to the earlier directory. Clock stepping works through idle hooks that find their
 * door in the stepping pointer.
 */
#include "tests/support/local_door.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/output.h"
#include "kit/testing/seeding.h"
#include "platform/console/keyboard.h"
#include "platform/console/video.h"
#include "platform/cpu.h"
#include "platform/dos_clock.h"
#include "platform/idle.h"

using kit::session::PcboardSysFields;

namespace test_support {

namespace {

// The idle hooks are static functions without an argument for the door, so they find it here; null
// while no door steps its clock.
LocalDoor* stepping = nullptr;

// While the clock steps, a wait still gives the CPU up as it sleeps, so that a serial card's
// interrupts come through.
std::optional<platform::CpuReleased>& sleeping_cpu() {
  static std::optional<platform::CpuReleased> released;
  return released;
}

}  // namespace

// own_board_ is declared before board_, so the board exists by the time the reference is bound to
// it.
LocalDoor::LocalDoor(bool local) : own_board_(std::in_place), board_(*own_board_) {
  start(board_.dir(), local);
}

LocalDoor::LocalDoor(const TempBoard& board, std::string_view system_dir, bool local)
    : board_(board) {
  start(std::string(system_dir), local);
}

void LocalDoor::start(const std::string& system_dir, bool local) {
  ::setenv("TESCONSOLE", "none", 1);
  // Saved before the change of directory, since the destructor needs it to go back.
  previous_dir_ = std::filesystem::current_path().string();
  std::filesystem::current_path(board_.dir());

  std::vector<const char*> argv = {"door", "NONE", system_dir.c_str()};
  if (local) argv.push_back("LOCAL");
  kit::session::kit_startup(static_cast<int>(argv.size()), argv.data());
  platform::keyboard_init();  // no key left over from an earlier session
  kit::session::set_environment(&kit::session::DoorEnvironment::local_mode, local);
  if (local) kit::session::set_environment(&kit::session::DoorEnvironment::run_mode, 'K');
  set_time(12, 0, 0);

  // A caller with plenty of time, whose alarm lets bells through to the local screen.
  kit::session::set_caller_field(PcboardSysFields::caller_alarm_flag, "-1");
  // 12 * 60 = 720 matches the 12:00 set on the clock and in logon_time, so no time is used up at
  // the start.
  kit::session::set_caller_field(PcboardSysFields::logon_minute, 12 * 60);
  kit::session::set_caller_field(PcboardSysFields::logon_time, "12:00");
  kit::session::set_caller_field(PcboardSysFields::minutes_allowed, 120);
  kit::session::set_caller_field(PcboardSysFields::minutes_adjust, 0);
  kit::session::set_caller_field(PcboardSysFields::conference_minutes, 0);
  kit::session::set_caller_field(PcboardSysFields::credit_minutes, 0);
}

LocalDoor::~LocalDoor() {
  // Only the door that installed the hooks removes them; left in place, they would reach a
  // destroyed object through stepping.
  if (stepping == this) {
    platform::idle_set_lock_hooks(nullptr, nullptr);
    stepping = nullptr;
  }
  platform::cpu_stop();
  platform::dos_clock_init();
  // Leaves the board's directory before own_board_, destroyed after this body, goes away.
  std::filesystem::current_path(previous_dir_);
}

void LocalDoor::type_ahead(std::string_view keys) {
  // Starts from the keys still waiting, so repeated calls add up instead of replacing each other.
  util::Text typed = kit::terminal::output().type_ahead;
  typed += keys;
  kit::terminal::set_type_ahead(typed.view());
}

void LocalDoor::press(char key) {
  platform::keyboard_store(platform::key_word(0, static_cast<std::uint8_t>(key)));
}

void LocalDoor::press_extended(std::uint8_t scan_code) {
  platform::keyboard_store(platform::key_word(scan_code, 0));
}

void LocalDoor::set_time(int hour, int minute, int second) {
  // Wraps at midnight: 23:59:59 plus one second is 86400, which becomes 0. The date below stays
  // fixed, so the day does not advance.
  seconds_ = (hour * 3600 + minute * 60 + second) % 86400;
  platform::DosTime time;
  time.hour = static_cast<std::uint8_t>(seconds_ / 3600);
  time.minute = static_cast<std::uint8_t>(seconds_ / 60 % 60);
  time.second = static_cast<std::uint8_t>(seconds_ % 60);
  platform::DosDate date;
  date.year = 2026;
  date.month = 12;
  date.day = 22;
  platform::dos_clock_set(date, time);
}

void LocalDoor::step_clock_while_sleeping(std::function<void()> observer) {
  observer_ = std::move(observer);
  stepping = this;
  platform::idle_set_lock_hooks(sleep_step, wake_step);
}

void LocalDoor::sleep_step() {
  LocalDoor& door = *stepping;
  if (door.observer_) door.observer_();
  // The whole count goes in as seconds and set_time splits it: 45296 becomes 12:34:56. The
  // observer has already run, so it sees the time before this step.
  door.set_time(0, 0, door.seconds_ + 1);
  platform::idle_wake();
  sleeping_cpu().emplace();
}

void LocalDoor::wake_step() {
  sleeping_cpu().reset();
}

std::string LocalDoor::row(int number) const {
  std::string text;
  for (int column = 1; column <= platform::screen_columns; ++column) {
    text += static_cast<char>(platform::cell_at(column, number).character);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool LocalDoor::screen_contains(std::string_view text) const {
  for (int r = 1; r <= platform::video().rows; ++r) {
    // Each row is searched alone and without its trailing blanks, so text that runs over two rows
    // is not found.
    if (row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace test_support
