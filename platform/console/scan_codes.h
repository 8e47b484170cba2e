// The PC keyboard's scan codes, the high byte of a BIOS key word, for the keys that the sysop's
// terminal can send: the terminal key table produces them and the sysop's keys are known by them.
#pragma once

#include <cstdint>

namespace platform::scan {

// The codes follow the keys' places on the keyboard, a row or a block at a time, so each run
// counts up from its first key.
enum Code : std::uint8_t {
  backspace = 0x0E,
  // F1 to F10, then the same keys with Shift
  f1 = 0x3B,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  shift_f1 = 0x54,
  shift_f2,
  shift_f3,
  shift_f4,
  shift_f5,
  shift_f6,
  shift_f7,
  shift_f8,
  shift_f9,
  shift_f10,
  // The cursor block
  home = 0x47,
  up,
  page_up,
  left = 0x4B,
  right = 0x4D,
  end = 0x4F,
  down,
  page_down,
  insert,
  del,
  // The letter rows with Alt
  alt_q = 0x10,
  alt_w,
  alt_e,
  alt_r,
  alt_t,
  alt_y,
  alt_u,
  alt_i,
  alt_o,
  alt_p,
  alt_a = 0x1E,
  alt_s,
  alt_d,
  alt_f,
  alt_g,
  alt_h,
  alt_j,
  alt_k,
  alt_l,
  alt_z = 0x2C,
  alt_x,
  alt_c,
  alt_v,
  alt_b,
  alt_n,
  alt_m,
};

}  // namespace platform::scan
