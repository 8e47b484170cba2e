#include "kit/display/macros.h"

#include <optional>
#include <span>
#include <string_view>

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/terminal/serial_port.h"
#include "util/mbf.h"
#include "util/text.h"

namespace kit::display {

namespace {

using kit::session::PcboardSysFields;
using kit::session::UserFields;

MacroState& state() {
  static MacroState instance;
  return instance;
}

using Value = util::BoundedString<128>;
// A token's value, or none while it stays in the text.
using Reply = std::optional<Value>;

// How a value goes into the text: as it is; without trailing blanks (a fixed-width field); as a
// number with thousands commas; as kilobytes, a number followed by "k" with commas, except for a
// caller without a daily limit, whose "Unlimited" stays as it is.
enum class Form { as_is, trimmed, number, kbytes };

struct Token {
  std::string_view text;
  Form form;
  // Called when the token is found, so a token that acts does so here. The two tokens that edit
  // the text themselves ($IFMEMBER- and @X) have none: see process.
  Reply (*value)();
};

const session::PcboardSysState& sys() {
  return session::pcboard_sys();
}
const session::PcboardSysRecord& image() {
  return session::pcboard_sys().image;
}
const session::UserRecord& user() {
  return session::user_record();
}
const session::PcboardDat& dat() {
  return session::pcboard_dat();
}

// The board shows its counts as 16-bit signed numbers, whatever width it keeps them in.
Value number(std::uint32_t n) {
  return Value(util::int_text(static_cast<std::int16_t>(n)));
}

Value mbf_kbytes(std::span<const std::uint8_t, 8> mbf_double) {
  return Value(util::long_text(util::mbf_double_long(mbf_double) / 1024));
}

// A PCBOARD.DAT text is empty until the file is read; till then its token stays.
Reply loaded(const util::SavedText& text) {
  if (text.empty()) return std::nullopt;
  return Value(text.view());
}

Reply daily_limit(std::int32_t kbytes) {
  if (image().get(PcboardSysFields::daily_kbytes) == PcboardSysFields::unlimited_daily_kbytes)
    return Value("Unlimited");
  return Value(util::long_text(kbytes));
}

// $RED$ .. $GRAY$ are colours 1 to 8, $DEFAULT$ colour 0.
template <int colour>
Reply colour_token() {
  return Value(terminal::set_colour(colour));
}

// The order decides when a token is looked for: 4 to 70 in the first pass (with rescans), the
// message slots 1 to 3 last so that tokens inside their values stay as they are.
constexpr Token tokens[] = {
    {"$DISP-", Form::as_is, []() -> Reply { return std::nullopt; }},  // found, left as it is
    {"$2$", Form::as_is, []() -> Reply { return Value(state().param_2); }},
    {"$3$", Form::as_is, []() -> Reply { return Value(state().param_3); }},
    {"$4$", Form::as_is, []() -> Reply { return Value(state().param_4); }},
    {"$5W$", Form::number, []() -> Reply { return Value(util::word_text(state().param_5w)); }},
    {"$6W$", Form::number, []() -> Reply { return Value(util::word_text(state().param_6w)); }},
    {"$7L$", Form::number, []() -> Reply { return Value(util::long_text(state().param_7l)); }},
    {"$8S$", Form::number,
     []() -> Reply { return Value(util::mbf_single_text(state().param_8s)); }},
    {"$C$", Form::trimmed,
     []() -> Reply { return Value(image().get(PcboardSysFields::connect_speed)); }},
    {"$B$", Form::trimmed,
     []() -> Reply { return Value(image().get(PcboardSysFields::port_speed)); }},
    {"$N$", Form::number, []() -> Reply { return number(terminal::serial_port().port_number); }},
    {"$R$", Form::as_is,
     []() -> Reply { return Value(session::resource_files().resource_file_name); }},
    {"$@$", Form::as_is,
     []() -> Reply {
       Value value("@");
       value += session::door_environment().system_dir.view();
       value += "\\$DOOR.NAM";
       return value;
     }},
    {"$FIRST$", Form::as_is, []() -> Reply { return Value(sys().caller_first_name); }},
    {"$SCRATCH$", Form::as_is,
     []() -> Reply { return Value(session::resource_files().scratch_archive_name); }},
    {"$MAIL$", Form::as_is,
     []() -> Reply { return Value(session::resource_files().mail_archive_name); }},
    {"$SYSOP$", Form::trimmed, []() -> Reply { return loaded(dat().sysop_name); }},
    {"$NAME$", Form::as_is, []() -> Reply { return Value(sys().caller_full_name); }},
    {"$CONF$", Form::number,
     []() -> Reply { return number(user().get(UserFields::user_byte_393)); }},
    {"$TIME$", Form::number,
     []() -> Reply { return number(image().get(PcboardSysFields::minutes_left)); }},
    {"$NODE$", Form::trimmed, []() -> Reply { return loaded(dat().node_number); }},
    {"$CONFNUM$", Form::number, []() -> Reply { return number(sys().current_conference); }},
    {"@BOARDNAME@", Form::trimmed, []() -> Reply { return loaded(dat().board_name); }},
    {"@BYTELIMIT@", Form::kbytes,
     []() -> Reply { return daily_limit(image().get(PcboardSysFields::daily_kbytes)); }},
    {"@BYTESLEFT@", Form::kbytes, []() -> Reply { return daily_limit(session::kbytes_left()); }},
    {"@CITY@", Form::trimmed, []() -> Reply { return Value(user().get(UserFields::user_city)); }},
    {"@DATAPHONE@", Form::trimmed,
     []() -> Reply { return Value(user().get(UserFields::data_phone)); }},
    {"@DAYBYTES@", Form::kbytes,
     []() -> Reply { return mbf_kbytes(user().get(UserFields::daily_bytes)); }},
    {"@DLBYTES@", Form::kbytes,
     []() -> Reply { return mbf_kbytes(user().get(UserFields::download_total)); }},
    {"@DLFILES@", Form::number,
     []() -> Reply { return number(user().get(UserFields::download_count)); }},
    {"@EXPDATE@", Form::as_is,
     []() -> Reply { return Value(sysop::date_from_yymmdd(user().get(UserFields::expiry_date))); }},
    {"@FIRST@", Form::as_is, []() -> Reply { return Value(sys().caller_first_name); }},
    {"@HOMEPHONE@", Form::trimmed,
     []() -> Reply { return Value(user().get(UserFields::home_phone)); }},
    {"@INCONF@", Form::as_is, []() -> Reply { return Value(); }},
    {"@LASTDATEON@", Form::as_is,
     []() -> Reply {
       return Value(sysop::date_from_yymmdd(user().get(UserFields::last_date_on)));
     }},
    {"@LASTTIMEON@", Form::as_is,
     []() -> Reply { return Value(user().get(UserFields::last_time_on)); }},
    {"@NUMCALLS@", Form::number, []() -> Reply { return Value("-1"); }},  // no message base
    {"@NUMTIMESON@", Form::number,
     []() -> Reply { return number(user().get(UserFields::times_on)); }},
    {"@SECURITY@", Form::number, []() -> Reply { return number(sys().current_security); }},
    {"@SYSDATE@", Form::as_is, []() -> Reply { return Value(util::date_text()); }},
    {"@SYSTIME@", Form::as_is, []() -> Reply { return Value(util::time_text()); }},
    {"@TIMELEFT@", Form::number,
     []() -> Reply { return number(image().get(PcboardSysFields::minutes_left)); }},
    {"@TIMELIMIT@", Form::number,
     []() -> Reply { return number(image().get(PcboardSysFields::minutes_allowed)); }},
    {"@TIMEUSED@", Form::number, []() -> Reply { return number(session::minutes_used()); }},
    {"@UPBYTES@", Form::kbytes,
     []() -> Reply { return mbf_kbytes(user().get(UserFields::upload_total)); }},
    {"@UPFILES@", Form::number,
     []() -> Reply { return number(user().get(UserFields::upload_count)); }},
    {"@USER@", Form::as_is, []() -> Reply { return Value(sys().caller_full_name); }},
    {"$LASTMSGNO$", Form::number,
     []() -> Reply { return Value(util::long_text(state().last_message_number)); }},
    {"$MSGCOUNT$", Form::number,
     []() -> Reply { return Value(util::mbf_single_text(state().message_count)); }},
    {"$YES$", Form::as_is, []() -> Reply { return Value("YES"); }},
    {"$NO$", Form::as_is, []() -> Reply { return Value("NO"); }},
    {"@EVENT@", Form::as_is, []() -> Reply { return Value(dat().event_time); }},
    {"$RED$", Form::as_is, colour_token<1>},
    {"$GREEN$", Form::as_is, colour_token<2>},
    {"$YELLOW$", Form::as_is, colour_token<3>},
    {"$BLUE$", Form::as_is, colour_token<4>},
    {"$MAGENTA$", Form::as_is, colour_token<5>},
    {"$CYAN$", Form::as_is, colour_token<6>},
    {"$WHITE$", Form::as_is, colour_token<7>},
    {"$GRAY$", Form::as_is, colour_token<8>},
    {"$DEFAULT$", Form::as_is, colour_token<terminal::colour_default>},
    {"@CLS@", Form::as_is,
     []() -> Reply {
       terminal::reset_line_counter(1);
       return Value("\x1b[2J\f");
     }},
    {"$CLREOL$", Form::as_is, []() -> Reply { return Value("\x1b[K"); }},
    // The tokens that act and are then removed.
    {"$NONSTOP$", Form::as_is,
     []() -> Reply {
       terminal::reset_line_counter(terminal::line_counter_nonstop);
       return Value();
     }},
    {"@MORE@", Form::as_is,
     []() -> Reply {
       terminal::force_more();
       return Value();
     }},
    {"@WAIT@", Form::as_is,
     []() -> Reply {
       terminal::wait_for_enter();
       return Value();
     }},
    {"$IFMEMBER-", Form::as_is, nullptr},
    {"$PLAY$", Form::as_is,
     []() -> Reply { return Value(session::door_environment().door_home_dir); }},
    {"@X", Form::as_is, nullptr},
    {"@BEEP@", Form::as_is,
     []() -> Reply {
       terminal::beep();
       return Value();
     }},
    {"@BPS@", Form::trimmed,
     []() -> Reply { return Value(image().get(PcboardSysFields::connect_speed)); }},
};
static_assert(std::size(tokens) == 71);

enum Position {
  disp_request = 0,
  first_slot = 1,
  last_slot = 3,
  first_rescanned = 4,
  if_member = 66,
  at_x = 68,
  last_position = 70,
};
static_assert(tokens[if_member].text == "$IFMEMBER-" && tokens[at_x].text == "@X");

constexpr int rescan_limit = 20;
constexpr int replacements_per_processing = 10;

Value formatted(Form form, const Value& value) {
  switch (form) {
    case Form::as_is:
      break;
    case Form::trimmed: {
      Value text = value;
      util::trim_right(text);
      return text;
    }
    case Form::number:
      return util::insert_commas(value);
    case Form::kbytes: {
      if (value == "Unlimited") break;
      util::BoundedString<8> text(value.view());
      text += 'k';
      return util::insert_commas(text);
    }
  }
  return value;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "$IFMEMBER-", its digits and one closing character become the answer as a whole, so nothing of
// the token is left behind for a later scan to misread.
bool replace_membership_tests(util::Text& work) {
  constexpr std::string_view token = tokens[if_member].text;
  bool changed = false;
  for (int i = 0; i < replacements_per_processing; ++i) {
    std::size_t at = work.view().find(token);
    if (at == std::string_view::npos) break;
    std::size_t end = at + token.size();
    while (end < work.size() && is_digit(work[end])) ++end;
    if (end < work.size()) ++end;  // the closing character, whatever it is
    // No conference membership table is loaded, so the caller has joined none, whatever the
    // number says.
    std::string_view answer = "NO ";
    util::Text rebuilt(work.view().substr(0, at));
    rebuilt += answer;
    rebuilt += work.view().substr(end);
    work = rebuilt;
    changed = true;
  }
  return changed;
}

// Each "@X" and the two characters after it become a colour sequence (or nothing).
void replace_colour_codes(util::Text& work) {
  for (;;) {
    std::size_t at = work.view().find(tokens[at_x].text);
    if (at == std::string_view::npos) return;
    util::BoundedString<4> code(work.view().substr(at, 4));
    util::replace_text(work, code, terminal::at_x_colour(code));
  }
}

// Looks for one token and puts its value in; true when the text changed. A token that stays as it
// is (a board text not read yet) starts no rescan: it would only use up the rescans that the
// tokens after it need.
bool process(int position, util::Text& work) {
  const Token& token = tokens[position];
  if (work.view().find(token.text) == std::string_view::npos) return false;
  if (position == if_member) return replace_membership_tests(work);
  if (position == at_x) {
    replace_colour_codes(work);
    return true;
  }
  Reply value = token.value();
  if (!value) return false;
  util::Text before = work;
  util::replace_text(work, token.text, formatted(token.form, *value));
  return !(work == before);
}

}  // namespace

const MacroState& macros() {
  return state();
}
void macros_init() {
  state() = MacroState{};
}

template <class T>
void set_param(T MacroState::*slot, const std::type_identity_t<T>& value) {
  state().*slot = value;
}
template void set_param(util::BoundedString<128> MacroState::*, const util::BoundedString<128>&);
template void set_param(std::uint16_t MacroState::*, const std::uint16_t&);
template void set_param(std::int32_t MacroState::*, const std::int32_t&);
template void set_param(std::array<std::uint8_t, 4> MacroState::*,
                        const std::array<std::uint8_t, 4>&);

void expand_macros(util::Text& text) {
  std::string_view view = text.view();
  if (view.find('$') == std::string_view::npos && view.find('@') == std::string_view::npos) return;
  if (files::fatal_errors().debug_trace_open &&
      session::pcboard_sys().image.get(PcboardSysFields::language)[0] != ' ' &&
      view.front() == '{') {
    return;
  }
  util::Text work = text;
  int rescans = 1;
  for (int position = first_rescanned; position <= last_position; ++position) {
    if (process(position, work) && position > first_rescanned && rescans < rescan_limit) {
      ++rescans;
      position = first_rescanned - 1;
    }
  }
  for (int position = disp_request; position <= last_slot; ++position) process(position, work);
  text = work;
}

}  // namespace kit::display
