// Macro tokens ($NAME$, @TIMELEFT@, $RED$, @X codes ...) in texts shown to the caller, and the
// message parameter slots that a message's sender fills just before showing it.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "util/bounded_string.h"

namespace kit::display {

struct MacroState {
  // The slots $2$ .. $8S$. They keep their values until set again.
  util::BoundedString<128> param_2;
  util::BoundedString<128> param_3;
  util::BoundedString<128> param_4;
  std::uint16_t param_5w = 0;
  std::uint16_t param_6w = 0;
  std::int32_t param_7l = 0;
  std::array<std::uint8_t, 4> param_8s{};  // MBF single
  // Message base values the tokens $LASTMSGNO$ and $MSGCOUNT$ show; nothing here changes them.
  std::int32_t last_message_number = 0;
  std::array<std::uint8_t, 4> message_count{};  // MBF single
};

// Read-only: a message's sender fills the slots through the calls below.
const MacroState& macros();
void macros_init();

// Fills one slot, for instance set_param(&MacroState::param_5w, minutes); a text is cut to the
// slot's 128 characters.
template <class T>
void set_param(T MacroState::*slot, const std::type_identity_t<T>& value);

// Replaces the tokens in text in place; a text without "$" or "@" costs two searches.
void expand_macros(util::Text& text);

}  // namespace kit::display
