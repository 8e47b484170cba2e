#include "kit/terminal/key_input.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "kit/display/caller_log.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/sysop/status_line.h"
#include "kit/sysop/sysop_keys.h"
#include "kit/terminal/console.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "platform/console/console_display.h"
#include "platform/console/keyboard.h"
#include "platform/dos_files.h"
#include "platform/host_signals.h"
#include "util/counters.h"

namespace kit::terminal {

using kit::session::PcboardSysFields;

namespace {

KeyInputState& state() {
  static KeyInputState instance;
  return instance;
}

bool caller_is_local() {
  return session::pcboard_sys().local_caller;
}

// The carrier as the session sees it: a hang-up of the caller's line takes it for good.
bool carrier_present() {
  return !key_input().line_hung_up && has_carrier();
}

bool time_limit_enforced() {
  char mode = session::door_environment().run_mode;
  return mode == '-' || mode == 'N';
}

// The caller's side has gone: for a caller on a line that is its carrier, taken for good; for
// the sysop at the local keyboard it is the terminal, and the session ends as after a carrier
// loss, with its message and its log line.
void callers_side_gone() {
  KeyInputState& st = state();
  st.line_hung_up = true;
  if (!caller_is_local() || st.session_ending) return;
  if (!st.closing_down && time_limit_enforced()) {
    new_line();
    display::show_and_log("Carrier Lost ...", true);
  }
  end_session();
}

// The sysop's terminal has hung up: it is given back. Where the sysop is the caller, the caller
// has gone with it; otherwise the caller's session goes on without a local screen.
void console_hung_up() {
  platform::console_stop();
  if (caller_is_local()) callers_side_gone();
}

// The next key of the sysop's input file; false at its end, which also closes it.
bool take_input_file_key(std::uint8_t& key) {
  KeyInputState& st = state();
  if (!st.input_file_open) return false;
  if (text_eof(st.input_file)) {
    close_input_file();
    return false;
  }
  key = static_cast<std::uint8_t>(text_read_char(st.input_file));
  st.remote_input = false;
  return true;
}

// A key from the sysop's keyboard. An extended key belongs to the sysop console and never
// reaches the caller's input.
std::uint8_t take_local_key() {
  state().remote_input = false;
  auto key = static_cast<std::uint8_t>(local_read_key());
  if (key == 0) {
    sysop::take_extended_key();
    return key_none;
  }
  return key == key_session_over ? key_none : key;
}

// In 32 bits: a long time-out must not wrap round to a short one.
std::int32_t inactivity_limit_seconds() {
  return 60 * std::int32_t{session::pcboard_dat().inactivity_limit};
}

// Seconds from start to now on the time of day. Past midnight, or after a very long wait, the
// count starts again from now.
std::int32_t seconds_since(std::int32_t& start, std::int32_t now) {
  const std::int32_t elapsed = now - start;
  if (elapsed >= 0 && elapsed <= 9999) return elapsed;
  start = now;
  return 0;
}

// The new-second work of the wait loop; returns true when the keyboard time ran out.
bool second_passed(std::int32_t elapsed, std::int32_t limit, std::int32_t& start,
                   std::int32_t now) {
  if (limit > 0 && elapsed >= limit) {
    keyboard_time_expired();
    return true;
  }
  switch (elapsed % 60) {
    case 2:
    case 30:
    case 55:
    case 58:
      sysop::sysop_poll(0);
      if (elapsed >= 55 && key_input().chat_active) start = now;
      if (limit > 0 && limit - elapsed < 90) beep();
      break;
    default:
      break;
  }
  return false;
}

std::uint8_t wait_for_key() {
  KeyInputState& st = state();
  drain_output();
  pass_stop_character();

  auto start = static_cast<std::int32_t>(util::seconds_now());
  std::int32_t last = 0;
  const std::int32_t limit = inactivity_limit_seconds();
  for (;;) {
    act_on_host_signals();
    session::check_time_limit();
    if (st.session_ending) return key_session_over;
    if (local_key_pressed()) return take_local_key();
    if (output().line_counter >= line_counter_cancelled) return key_cancelled;
    if (!caller_is_local()) {
      st.remote_input = true;
      if (!carrier_present()) {
        check_carrier();
        if (!carrier_present()) return key_session_over;
      }
      if (!st.local_keys_only && byte_waiting()) {
        std::uint8_t byte = receive_byte();
        if (byte != key_session_over) return byte;
      }
    }
    auto now = static_cast<std::int32_t>(util::seconds_now());
    const std::int32_t elapsed = seconds_since(start, now);
    if (elapsed == last) {
      // Everything that ends the wait early wakes it: a key, a byte, the carrier, a signal.
      util::sleep_rest_of_second();
    } else if (second_passed(elapsed, limit, start, now)) {
      return key_session_over;
    }
    last = elapsed;
  }
}

// A record another node holds is waited for while the caller is there: the wait ends, as every
// wait for the caller does, on a lost carrier, the time limits, the keyboard time-out (counted
// from the start of the wait) and a termination request. Once the session is over, nothing is
// waited for: the record is passed over.
bool record_wait_gives_up(int seconds_waited) {
  KeyInputState& st = state();
  act_on_host_signals();
  session::check_time_limit();
  if (!st.session_ending && !caller_is_local() && !carrier_present()) check_carrier();
  const std::int32_t limit = inactivity_limit_seconds();
  if (!st.session_ending && limit > 0 && seconds_waited >= limit) keyboard_time_expired();
  return st.session_ending;
}

// Takes one byte of a modem response: printable characters gather in the partial line, a
// line feed ends a line of at least two.
void take_modem_byte(util::Text& partial) {
  std::uint8_t byte = receive_byte();
  if (byte >= 32 && byte <= 126) {
    partial += static_cast<char>(byte);
  } else if (byte == 10 && partial.size() >= 2) {
    set_stacked_input(partial.view());
    partial.clear();
  }
}

bool response_begins_with(char c) {
  const util::Text& response = line_input().stacked_input;
  return !response.empty() && response.front() == c;
}

}  // namespace

bool act_on_host_signals() {
  KeyInputState& st = state();
  const platform::HostSignals signals = platform::take_host_signals();
  if (signals.hang_up_sent) callers_side_gone();
  if (signals.terminal_hung_up) {
    if (st.hang_up_drops_carrier)
      callers_side_gone();
    else
      console_hung_up();
  }
  if (platform::take_keyboard_hang_up()) console_hung_up();
  if (!signals.terminate || st.session_ending) return false;
  // As the sysop's disconnect, but over first: no "More:" on the way out waits for an answer
  // (the request may come in the middle of a page, from a board that is shutting down).
  end_session();
  sysop::sysop_disconnect();
  return true;
}

const KeyInputState& key_input() {
  return state();
}

void key_input_init() {
  KeyInputState& st = state();
  if (st.input_file_open) text_close(st.input_file);
  // Made anew where it stands: the input file's buffer pointer points into the record.
  std::destroy_at(&st);
  std::construct_at(&st);
  // Decided now: once the terminal has hung up, it is no longer the controlling terminal.
  st.hang_up_drops_carrier = platform::is_callers_line("/dev/tty");
  platform::dos_set_lock_wait_give_up(record_wait_gives_up);
}

void end_session() {
  state().session_ending = true;
}

void mark_closing_down() {
  state().closing_down = true;
}

void set_chat_active(bool active) {
  state().chat_active = active;
}

void set_local_keys_only(bool only) {
  state().local_keys_only = only;
}

bool open_input_file(std::string_view name) {
  KeyInputState& st = state();
  assign_text_file(st.input_file, name);
  st.input_file_open = text_reset(st.input_file) == 0;
  return st.input_file_open;
}

void close_input_file() {
  KeyInputState& st = state();
  if (!st.input_file_open) return;
  st.input_file_open = false;
  text_close(st.input_file);
}

std::uint8_t get_key() {
  const char letter = sysop::status_line().activity_letter;
  std::uint8_t key = key_none;
  if (!take_type_ahead(key) && !take_input_file_key(key)) key = wait_for_key();
  if (sysop::status_line().activity_letter != letter) sysop::set_activity_letter(letter);
  return key;
}

bool key_ready() {
  if (act_on_host_signals()) return true;
  if (local_key_pressed() || !output().type_ahead.empty()) return true;
  if (caller_is_local()) return false;
  return (!key_input().local_keys_only && byte_waiting()) || !carrier_present();
}

std::uint8_t get_key_within(std::int16_t milliseconds) {
  const std::uint32_t start = util::msecs_now();
  for (;;) {
    if (key_ready()) return get_key();
    const std::uint32_t now = util::msecs_now();
    if (now < start ||
        now - start >= static_cast<std::uint32_t>(std::max<std::int16_t>(milliseconds, 0))) {
      return key_none;
    }
    util::give_up_time();
  }
}

StalledOutputWatch::StalledOutputWatch(std::uint16_t queued)
    : start_(static_cast<std::int32_t>(util::seconds_now())), progress_(start_), queued_(queued) {}

bool StalledOutputWatch::keep_waiting(std::uint16_t queued) {
  KeyInputState& st = state();
  watch_local_keyboard();
  const auto now = static_cast<std::int32_t>(util::seconds_now());
  if (queued < queued_) {
    progress_ = now;
    st.output_stalled = false;
  }
  queued_ = queued;
  if (!carrier_present()) return false;
  if (!st.session_ending) {
    session::check_time_limit();
    const std::int32_t limit = inactivity_limit_seconds();
    if (limit > 0 && seconds_since(start_, now) >= limit) {
      keyboard_time_expired();
      return false;
    }
    if (!st.session_ending) return true;
  }
  if (st.output_stalled || seconds_since(progress_, now) >= output_stall_seconds) {
    st.output_stalled = true;
    return false;
  }
  return true;
}

void check_carrier() {
  KeyInputState& st = state();
  if (st.carrier_check_running) return;
  st.carrier_check_running = true;
  if (!caller_is_local() && !carrier_present()) {
    if (!st.session_ending && !st.closing_down) {
      util::delay_ms(1000);
      if (!carrier_present() && time_limit_enforced()) {
        new_line();
        display::show_and_log("Carrier Lost ...", true);
      }
    }
    end_session();
  }
  st.carrier_check_running = false;
}

void keyboard_time_expired() {
  new_line();
  display::show_and_log("Keyboard Time Expired!", true);
  end_session();
}

void hang_up() {
  drain_output();
  const session::PcboardSysRecord& sys = session::pcboard_sys().image;
  // A modem that talks to the line slower than to the port needs time to pass on what it holds.
  const bool speeds_differ = sys.get(PcboardSysFields::connect_speed).substr(0, 5) !=
                             sys.get(PcboardSysFields::port_speed).substr(0, 5);
  util::delay_ms(!caller_is_local() && speeds_differ ? 5000 : 500);
  drop_dtr();
  util::delay_ms(500);
}

void read_modem_response() {
  drain_output();
  const std::uint32_t start = util::seconds_now();
  util::Text partial;
  const util::Text& response = line_input().stacked_input;
  clear_stacked_input();
  while (response.empty()) {
    const std::uint32_t now = util::seconds_now();
    if (now > start + 5 || now < start) {
      set_stacked_input("?");
    } else if (byte_waiting()) {
      take_modem_byte(partial);
    } else {
      util::give_up_time();
    }
  }
}

void go_off_hook() {
  if (serial_port().port_number == 0 || caller_is_local()) return;
  text_write(console_output(), "Going Off-Hook ...");
  raise_dtr();
  const util::Text& response = line_input().stacked_input;
  for (int tries = 1;; ++tries) {
    if (byte_waiting()) read_modem_response();
    if (has_carrier()) {
      drop_dtr();
      util::delay_ms(500);
      raise_dtr();
      util::delay_ms(200);
    }
    send_to_port("\r");
    do read_modem_response();
    while (!response_begins_with('?'));
    util::Text command = session::pcboard_dat().off_hook_command.view();
    command += '\r';
    send_to_port(command);
    do read_modem_response();
    while (response_begins_with('A'));
    util::Text shown = response;
    shown += ' ';
    text_write(console_output(), shown);
    if (response == "OK" || response_begins_with('?') || tries > 5) break;
  }
  text_write_line(console_output());
}

}  // namespace kit::terminal
