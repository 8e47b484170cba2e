// A door session inside the test process: every kit module started afresh as at program start,
// on a headless local console, with a fixed DOS clock, in a temporary board directory that is
// also the current directory. Keys are
// typed ahead or stored in the BIOS keyboard buffer, as the sysop's keyboard would; what the
// session showed is read back from the local screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/bbs_fixture.h"

namespace test_support {

class LocalDoor {
 public:
  // The door's command line: NONE, the system directory, and LOCAL when local is set.
  explicit LocalDoor(bool local = false);
  ~LocalDoor();
  LocalDoor(const LocalDoor&) = delete;
  LocalDoor& operator=(const LocalDoor&) = delete;

  const TempBoard& board() const { return board_; }

  // Keys the line editor and get_key take before anything else.
  void type_ahead(std::string_view keys);
  // Keys on the sysop's keyboard (an extended key is 0 followed by its scan code).
  void press(char key);
  void press_extended(std::uint8_t scan_code);

  // The DOS clock stands at this moment of the day.
  void set_time(int hour, int minute, int second);
  // Seconds since midnight on the DOS clock.
  int seconds() const { return seconds_; }
  // From now on the DOS clock moves one second each time the door sleeps, so waits that watch
  // the clock run through their seconds at once; the observer sees every step first.
  void step_clock_while_sleeping(std::function<void()> observer = {});

  // The local screen, rows counted from 1, trailing blanks removed.
  std::string row(int number) const;
  bool screen_contains(std::string_view text) const;

 protected:
  // A session on a board that outlives it, named to the door as system_dir (a host path or a
  // DOS name).
  LocalDoor(const TempBoard& board, std::string_view system_dir, bool local);

 private:
  void start(const std::string& system_dir, bool local);
  static void sleep_step();
  static void wake_step();
  std::optional<TempBoard> own_board_;
  const TempBoard& board_;
  std::string previous_dir_;
  int seconds_ = 0;
  std::function<void()> observer_;
};

}  // namespace test_support
