// Waiting for the caller's keys. Every wait goes through get_key, which meanwhile keeps the
// session honest: time limit, sysop keys, carrier, keyboard time-out with its warning bells and the
// status-line refresh. Also the carrier check that every line end runs and the modem handling at
// the end of a call (hang-up, off-hook).
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/terminal/text_file.h"

namespace kit::terminal {

// Key codes with a meaning of their own.
inline constexpr std::uint8_t key_session_over = 227;  // carrier lost, time out, session ending
inline constexpr std::uint8_t key_none = 255;          // a sysop key was handled, or time ran out
inline constexpr std::uint8_t key_cancelled = 11;      // Ctrl-K: output was cancelled

struct KeyInputState {
  // The session is over; once set it stays set and every input returns at once.
  bool session_ending = false;
  // The last key was looked for on the serial side (read by the sysop chat).
  bool remote_input = false;
  // Keeps check_carrier from running inside itself (it calls new_line, which calls it).
  bool carrier_check_running = false;
  // Set once the closing messages have been shown: a carrier loss is no longer reported.
  bool closing_down = false;
  // A sysop chat is running: the keyboard time-out does not run out.
  bool chat_active = false;
  // The controlling terminal is the caller's line: a hang-up is a carrier loss. Otherwise it is
  // the sysop's terminal that hung up, and the session goes on without a local screen.
  bool hang_up_drops_carrier = false;
  bool line_hung_up = false;  // the caller's line hung up: no carrier from here on
  // A wait for queued output gave up after the session's end because the line took nothing.
  bool output_stalled = false;
  // Keys come from the sysop's input file until its end, where get_key closes it.
  bool input_file_open = false;
  TextFile input_file;
  // Only the sysop's keyboard answers (the name of that file): what the caller types meanwhile
  // waits in the receive queue.
  bool local_keys_only = false;
};

// Read-only: the verbs below are how other modules change it.
const KeyInputState& key_input();
// Starts afresh; an open input file is closed. Decides what a hang-up of the controlling terminal
// means, and makes a wait for a record another node holds end as a wait for a key does.
void key_input_init();

// The session is over from here on: every input returns key_session_over at once.
void end_session();
// The closing messages have been shown: a carrier loss from here on is not reported.
void mark_closing_down();
void set_chat_active(bool active);
void set_local_keys_only(bool only);
// Keys come from the named file until its end; false (and the keyboard stays the input) when it
// does not open.
bool open_input_file(std::string_view name);
void close_input_file();

// Acts on what the host sent since the last look: a termination request (SIGTERM, SIGINT) as the
// sysop's disconnect; a hang-up sent by another process (the board) as the caller's line gone;
// the sysop's terminal hanging up (the kernel's SIGHUP, or the keyboard's end of file) as the
// caller's line gone when the sysop is the caller or that terminal is the line, and otherwise
// as the console going away while the session goes on. True when a termination request has
// just ended the session. Every wait and every text sent looks here.
bool act_on_host_signals();

// Waits for one key; see the codes above.
std::uint8_t get_key();
// True when get_key would return at once (after acting on host signals).
bool key_ready();
// get_key once a key is ready; key_none when the milliseconds pass first or the clock goes back.
std::uint8_t get_key_within(std::int16_t milliseconds);

// Watches a wait for the line to take queued output, which the caller's flow control (a Ctrl-S
// with nothing after it, CTS held low) can hold for ever. While the session runs, keep_waiting is
// false once the carrier is lost, the caller's time is used up or the keyboard time-out, counted
// from the start of the wait, runs out; meanwhile the sysop's keys act. Once the session is over
// the caller may still be reading what it left (the close-down's screens): the wait goes on until
// the carrier is lost or the line has taken nothing for output_stall_seconds, and after such a
// stall later waits give up at once until the line takes something again.
inline constexpr std::int32_t output_stall_seconds = 10;
class StalledOutputWatch {
 public:
  explicit StalledOutputWatch(std::uint16_t queued);
  // `queued`: what the queue holds now; less than before is progress.
  bool keep_waiting(std::uint16_t queued);

 private:
  std::int32_t start_;
  std::int32_t progress_;
  std::uint16_t queued_;
};

// Notices a lost carrier, reports it once and ends the session.
void check_carrier();
// "Keyboard Time Expired!" and the end of the session.
void keyboard_time_expired();
// Drops the line at the end of an abnormal session.
void hang_up();
// Collects one line from the modem into stacked_input; "?" after 5 seconds of silence.
void read_modem_response();
// Takes the modem off hook so that no caller gets through while an event runs.
void go_off_hook();

}  // namespace kit::terminal
