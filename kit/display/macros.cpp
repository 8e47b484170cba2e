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

using kit::session::PcboardSysFields;
using kit::session::UserFields;

namespace {

MacroState state;

using Value = util::BoundedString<128>;

// The order decides when a token is looked for: 4 to 70 in the first pass (with rescans), the
// message slots 1 to 3 last so that tokens inside their values stay as they are.
constexpr std::string_view tokens[] = {
    "$DISP-",      "$2$",          "$3$",         "$4$",        "$5W$",         "$6W$",
    "$7L$",        "$8S$",         "$C$",         "$B$",        "$N$",          "$R$",
    "$@$",         "$FIRST$",      "$SCRATCH$",   "$MAIL$",     "$SYSOP$",      "$NAME$",
    "$CONF$",      "$TIME$",       "$NODE$",      "$CONFNUM$",  "@BOARDNAME@",  "@BYTELIMIT@",
    "@BYTESLEFT@", "@CITY@",       "@DATAPHONE@", "@DAYBYTES@", "@DLBYTES@",    "@DLFILES@",
    "@EXPDATE@",   "@FIRST@",      "@HOMEPHONE@", "@INCONF@",   "@LASTDATEON@", "@LASTTIMEON@",
    "@NUMCALLS@",  "@NUMTIMESON@", "@SECURITY@",  "@SYSDATE@",  "@SYSTIME@",    "@TIMELEFT@",
    "@TIMELIMIT@", "@TIMEUSED@",   "@UPBYTES@",   "@UPFILES@",  "@USER@",       "$LASTMSGNO$",
    "$MSGCOUNT$",  "$YES$",        "$NO$",        "@EVENT@",    "$RED$",        "$GREEN$",
    "$YELLOW$",    "$BLUE$",       "$MAGENTA$",   "$CYAN$",     "$WHITE$",      "$GRAY$",
    "$DEFAULT$",   "@CLS@",        "$CLREOL$",    "$NONSTOP$",  "@MORE@",       "@WAIT@",
    "$IFMEMBER-",  "$PLAY$",       "@X",          "@BEEP@",     "@BPS@"};
static_assert(std::size(tokens) == 71);

enum Position {
  disp_request = 0,
  first_slot = 1,
  last_slot = 3,
  first_rescanned = 4,
  red = 52,
  default_colour_token = 60,
  clear_screen = 61,
  nonstop = 63,
  more = 64,
  wait = 65,
  if_member = 66,
  at_x = 68,
  bell = 69,
  last_position = 70,
};

constexpr int rescan_limit = 20;
constexpr int replacements_per_processing = 10;

Value trimmed(std::string_view text) {
  Value value(text);
  util::trim_right(value);
  return value;
}

Value number(std::int16_t n) {
  return util::insert_commas(util::int_text(n));
}
Value long_number(std::int32_t n) {
  return util::insert_commas(util::long_text(n));
}

Value kbytes(std::int32_t n) {
  util::BoundedString<8> text(util::long_text(n));
  text += 'k';
  return util::insert_commas(text);
}

Value mbf_kbytes(std::span<const std::uint8_t, 8> mbf_double) {
  return kbytes(util::mbf_double_long(mbf_double) / 1024);
}

Value saved(const util::SavedText& text) {
  return trimmed(text.view());
}

std::int16_t as_int(std::uint32_t n) {
  return static_cast<std::int16_t>(n);
}

// The replacement for a token, or none when it stays in the text.
std::optional<Value> token_value(int position) {
  const auto& sys = session::pcboard_sys();
  const auto& image = sys.image;
  const auto& user = session::user_record();
  const auto& dat = session::pcboard_dat();
  switch (position) {
    case 1:
      return Value(state.param_2);
    case 2:
      return Value(state.param_3);
    case 3:
      return Value(state.param_4);
    case 4:
      return util::insert_commas(util::word_text(state.param_5w));
    case 5:
      return util::insert_commas(util::word_text(state.param_6w));
    case 6:
      return long_number(state.param_7l);
    case 7:
      return util::insert_commas(util::mbf_single_text(state.param_8s));
    case 8:
      return trimmed(image.get(PcboardSysFields::connect_speed));
    case 9:
      return trimmed(image.get(PcboardSysFields::port_speed));
    case 10:
      return number(as_int(terminal::serial_port().port_number));
    case 11:
      return Value(session::resource_files().resource_file_name);
    case 12: {
      Value value("@");
      value += session::door_environment().system_dir.view();
      value += "\\$DOOR.NAM";
      return value;
    }
    case 13:
      return Value(sys.caller_first_name);
    case 14:
      return Value(session::resource_files().scratch_archive_name);
    case 15:
      return Value(session::resource_files().mail_archive_name);
    case 16:
      if (dat.sysop_name.empty()) return std::nullopt;
      return saved(dat.sysop_name);
    case 17:
      return Value(sys.caller_full_name);
    case 18:
      return number(user.get(UserFields::user_byte_393));
    case 19:
      return number(image.get(PcboardSysFields::minutes_left));
    case 20:
      if (dat.node_number.empty()) return std::nullopt;
      return saved(dat.node_number);
    case 21:
      return number(as_int(sys.current_conference));
    case 22:
      if (dat.board_name.empty()) return std::nullopt;
      return saved(dat.board_name);
    case 23:
    case 24:
      if (image.get(PcboardSysFields::daily_kbytes) ==
          PcboardSysFields::unlimited_daily_kbytes)
        return Value("Unlimited");
      return kbytes(position == 23 ? image.get(PcboardSysFields::daily_kbytes)
                                   : session::kbytes_left());
    case 25:
      return trimmed(user.get(UserFields::user_city));
    case 26:
      return trimmed(user.get(UserFields::data_phone));
    case 27:
      return mbf_kbytes(user.get(UserFields::daily_bytes));
    case 28:
      return mbf_kbytes(user.get(UserFields::download_total));
    case 29:
      return number(as_int(user.get(UserFields::download_count)));
    case 30:
      return Value(sysop::date_from_yymmdd(user.get(UserFields::expiry_date)));
    case 31:
      return Value(sys.caller_first_name);
    case 32:
      return trimmed(user.get(UserFields::home_phone));
    case 33:
      return Value();
    case 34:
      return Value(sysop::date_from_yymmdd(user.get(UserFields::last_date_on)));
    case 35:
      return Value(user.get(UserFields::last_time_on));
    case 36:
      return number(-1);
    case 37:
      return number(as_int(user.get(UserFields::times_on)));
    case 38:
      return number(as_int(sys.current_security));
    case 39:
      return Value(util::date_text());
    case 40:
      return Value(util::time_text());
    case 41:
      return number(image.get(PcboardSysFields::minutes_left));
    case 42:
      return number(image.get(PcboardSysFields::minutes_allowed));
    case 43:
      return number(as_int(session::minutes_used()));
    case 44:
      return mbf_kbytes(user.get(UserFields::upload_total));
    case 45:
      return number(as_int(user.get(UserFields::upload_count)));
    case 46:
      return Value(sys.caller_full_name);
    case 47:
      return long_number(state.last_message_number);
    case 48:
      return util::insert_commas(util::mbf_single_text(state.message_count));
    case 49:
      return Value("YES");
    case 50:
      return Value("NO");
    case 51:
      return Value(dat.event_time);
    case 62:
      return Value("\x1b[K");
    case 67:
      return Value(session::door_environment().door_home_dir);
    case 70:
      return trimmed(image.get(PcboardSysFields::connect_speed));
    default:
      break;
  }
  if (position >= red && position <= default_colour_token) {
    // $RED$ .. $GRAY$ are colours 1 to 8, $DEFAULT$ colour 0.
    int colour = position == default_colour_token ? terminal::colour_default : position - red + 1;
    return Value(terminal::set_colour(colour));
  }
  return std::nullopt;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "$IFMEMBER-", its digits and one closing character become the answer as a whole, so nothing of
// the token is left behind for a later scan to misread.
bool replace_membership_tests(util::Text& work) {
  constexpr std::string_view token = tokens[if_member];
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
    std::size_t at = work.view().find(tokens[at_x]);
    if (at == std::string_view::npos) return;
    util::BoundedString<4> code(work.view().substr(at, 4));
    util::replace_text(work, code, terminal::at_x_colour(code));
  }
}

// Looks for one token and puts its value in; true when the text changed. A token that stays as it
// is (a board text not read yet) starts no rescan: it would only use up the rescans that the
// tokens after it need.
bool process(int position, util::Text& work) {
  std::string_view token = tokens[position];
  if (work.view().find(token) == std::string_view::npos) return false;
  switch (position) {
    case disp_request:
      return false;
    case if_member:
      return replace_membership_tests(work);
    case at_x:
      replace_colour_codes(work);
      return true;
    case clear_screen:
      util::replace_text(work, token, "\x1b[2J\f");
      terminal::output().line_counter = 1;
      return true;
    case nonstop:
      terminal::output().line_counter = terminal::line_counter_nonstop;
      break;
    case more:
      terminal::force_more();
      break;
    case wait:
      terminal::wait_for_enter();
      break;
    case bell:
      terminal::beep();
      break;
    default: {
      std::optional<Value> value = token_value(position);
      if (!value) return false;
      util::Text before = work;
      util::replace_text(work, token, *value);
      return !(work == before);
    }
  }
  util::replace_text(work, token, "");
  return true;
}

}  // namespace

MacroState& macros() {
  return state;
}
void macros_init() {
  state = MacroState{};
}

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
