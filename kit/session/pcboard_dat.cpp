#include "kit/session/pcboard_dat.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "kit/display/caller_log.h"
#include "kit/files/buffered_files.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/dos_memory_blocks.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/text_file.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::session {
namespace {

constexpr char ctrl_z = 26;
constexpr char comment_character = '#';
constexpr std::uint16_t reader_buffer_size = 8704;
constexpr std::uint16_t line_limit = 256;

constexpr std::uint16_t site_pcboard_dat = 108;

// The open file and its buffer; no buffer means no file is open.
struct ReaderFile {
  kit::terminal::TextFile file;
  kit::files::DosBlock buffer;
};

ReaderFile& reader() {
  static ReaderFile state;
  return state;
}

bool reader_open() {
  return static_cast<bool>(reader().buffer);
}

// With no file open each read gives Ctrl-Z, the character that stops the scanning loops in
// read_field_text.
char next_char() {
  return reader_open() ? kit::terminal::text_read_char(reader().file) : ctrl_z;
}

ReadbasState& reader_state() {
  static ReadbasState state;
  return state;
}

PcboardDat& board_settings() {
  static PcboardDat settings;
  return settings;
}

}  // namespace

const ReadbasState& readbas() {
  return reader_state();
}

// Success is reported through file_opened, which the caller has to check. An empty name only
// clears that flag and leaves a file that is already open alone.
void readbas_open(std::string_view name) {
  util::BoundedString<65> wanted(name);
  ReadbasState& state = reader_state();
  if (wanted.empty()) {
    state.file_opened = false;
    return;
  }
  if (reader_open()) {
    util::Text warning("?READBAS: openfile ");
    warning += wanted.view();
    warning += " during ";
    warning += state.name.view();
    warning += "!";
    kit::display::show_and_log(warning, true);
    // The file left open would keep its buffer for good.
    readbas_close();
  }
  state.name = wanted.view();
  ReaderFile& open = reader();
  kit::terminal::assign_text_file(open.file, wanted);
  // The buffer is attached between naming the file and opening it, so that the first read already
  // goes through it.
  kit::files::dos_getmem(open.buffer, reader_buffer_size);
  kit::terminal::set_text_buffer(open.file, open.buffer.data, reader_buffer_size);
  state.file_opened = kit::terminal::text_reset(open.file) == 0;
  // A held buffer is what marks the reader as open, so a failed open must give it back; otherwise
  // later reads would go to a file that never opened.
  if (!state.file_opened) kit::files::dos_freemem(open.buffer);
}

bool readbas_eof() {
  return !reader_open() || kit::terminal::text_eof(reader().file);
}

// A second close does nothing. file_opened keeps its value, so it tells how the last open went and
// not whether a file is open now.
void readbas_close() {
  if (!reader_open()) return;
  kit::terminal::text_close(reader().file);
  kit::files::dos_freemem(reader().buffer);
}

util::Text read_raw_line() {
  util::Text line;
  if (reader_open()) {
    kit::files::read_text_line(reader().file, line, line_limit);
  } else {
    line = std::string_view(&ctrl_z, 1);
  }
  return line;
}

// The width is applied first, so leading blanks count towards it. With room enough, "  COM1  #
// modem" loses its leading blanks, the '#' is then found at position 7, the cut keeps 6 characters
// and the last trim leaves "COM1". Trimming the right side before the cut would leave the blanks
// in front of the comment.
util::Text clean_text(std::string_view line, std::size_t width) {
  util::Text text(line.substr(0, width));
  util::trim_left(text);
  std::uint16_t comment = util::char_pos(comment_character, text);
  if (comment != 0) text.truncate(comment - 1u);
  util::trim_right(text);
  return text;
}

// Nine characters keep a plain number within 32 bits. A value that does not fit 16 bits becomes 0
// and is not clamped: 40000 gives 0, not 32767.
std::int16_t read_number() {
  std::int32_t value = util::text_number(read_raw_line().view().substr(0, 9));
  return value < -32768 || value > 32767 ? 0 : static_cast<std::int16_t>(value);
}

// Only the first character decides: "-1" and "Y" are on, while "0", "y", an empty line and " -1"
// with its leading blank are off.
bool read_switch() {
  util::Text line = read_raw_line();
  return !line.empty() && (line[0] == '-' || line[0] == 'Y');
}

void read_saved(util::SavedText& variable) {
  util::savestr(variable, read_raw_line().view().substr(0, 254));
}

void skip_lines(int count) {
  for (int i = 0; i < count; ++i) read_raw_line();
}

// Fields end at a comma or at the line's end. At the end of the file the result is a single
// Ctrl-Z, which tells it apart from an empty field.
util::Text read_field_text(std::size_t maximum) {
  util::Text field;
  if (readbas_eof()) {
    field = std::string_view(&ctrl_z, 1);
    return field;
  }
  char c;
  for (;;) {
    c = next_char();
    while (c == ' ') c = next_char();
    // A '#' starts a comment only as the first character of a field; further on it is part of the
    // text.
    if (c != comment_character) break;
    while (c != '\n' && c != ctrl_z) c = next_char();
  }
  // A line may end in CR LF or, in a file written on this host, LF alone.
  while (c != ',' && c != '\r' && c != '\n' && c != ctrl_z) {
    // Characters beyond the maximum are read but dropped, so the next call starts at the next
    // field: with a maximum of 3, "ABCDEF,12" gives "ABC" and then "12".
    if (field.size() < maximum) field += c;
    c = next_char();
  }
  if (c == '\r') next_char();
  return field;
}

void read_dir_field(util::BoundedString<65>& field) {
  read_field(field, 65);
  util::upper_text(field);
  if (!field.empty() && field.back() == '\\') field.truncate(field.size() - 1);
}

std::int16_t read_number_field() {
  util::BoundedString<10> field;
  read_field(field, 10);
  return util::digits_int(field);
}

const PcboardDat& pcboard_dat() {
  return board_settings();
}

void clear_pcboard_dat() {
  board_settings() = PcboardDat{};
}

namespace {

// Line 52 names the port by its fourth character: COM1 .. COM8, or NONE.
std::uint16_t comm_port_number(std::string_view line) {
  // "COM2" gives 2. The 'E' of "NONE" is no digit and gives 0, as does a line of fewer than four
  // characters.
  if (line.size() < 4) return 0;
  char c = line[3];
  return c >= '0' && c <= '9' ? static_cast<std::uint16_t>(c - '0') : 0;
}

// The connect speed in bits per second over ten, except that the port speeds of 19200 and
// 38400 bits are the modem's, not the line's.
std::uint16_t characters_per_second(std::string_view connect_text) {
  // A speed of 2400 gives 240, and 38400 gives 3840 and so 1920. Each case returns at once:
  // carried on into the other test, that 1920 would be halved again to 960.
  std::int32_t cps = util::digits_value(connect_text) / 10;
  if (cps == 1920) return 960;
  if (cps == 3840) return 1920;
  return static_cast<std::uint16_t>(cps);
}

// How a setting is read from its line into its member.
template <auto member>
void saved(PcboardDat& dat) {
  read_saved(dat.*member);
}
template <auto member>
void on_off(PcboardDat& dat) {
  dat.*member = read_switch();
}
template <auto member>
void number(PcboardDat& dat) {
  dat.*member = read_number();
}
template <auto member>
void as_written(PcboardDat& dat) {
  read_setting_line(dat.*member);
}
template <auto member>
void cleaned(PcboardDat& dat) {
  read_clean_line(dat.*member);
}
template <auto member>
void port_name(PcboardDat& dat) {
  util::Text port;
  read_clean_line(port);
  dat.*member = comm_port_number(port);
}
template <std::size_t key>
void function_key(PcboardDat& dat) {
  read_saved(dat.function_keys[key]);
}

// The member is a template argument, so readers of different types share this one plain signature.
// A reader must take exactly one line from the file, because read_settings counts lines by its
// calls.
struct Setting {
  int line;
  void (*read)(PcboardDat&);
};

// The lines the door uses, in file order; every other line is skipped.
constexpr Setting settings[] = {
    {2, saved<&PcboardDat::sysop_name>},
    {5, on_off<&PcboardDat::local_graphics>},
    {29, saved<&PcboardDat::users_file>},
    {30, saved<&PcboardDat::caller_log_name>},
    {33, saved<&PcboardDat::access_list>},
    {41, saved<&PcboardDat::usernet_file>},
    {47, saved<&PcboardDat::abnormal_end_display>},
    {52, port_name<&PcboardDat::comm_port>},
    {56, saved<&PcboardDat::off_hook_command>},
    {57, on_off<&PcboardDat::cts_ignored>},
    {61, on_off<&PcboardDat::off_hook_after_abnormal_end>},
    {71, on_off<&PcboardDat::accept_extended_characters>},
    {78, on_off<&PcboardDat::exit_to_dos_after_caller>},
    {81, on_off<&PcboardDat::expiry_checked>},
    {82, on_off<&PcboardDat::escape_accepted>},
    {89, number<&PcboardDat::inactivity_limit>},
    {90, on_off<&PcboardDat::multi_node>},
    {91, saved<&PcboardDat::node_number>},
    {93, number<&PcboardDat::node_status_wait>},
    {94, saved<&PcboardDat::board_name>},
    {96, as_written<&PcboardDat::archive_extension>},
    {97, function_key<0>},
    {98, function_key<1>},
    {99, function_key<2>},
    {100, function_key<3>},
    {101, function_key<4>},
    {102, function_key<5>},
    {103, function_key<6>},
    {104, function_key<7>},
    {105, function_key<8>},
    {106, function_key<9>},
    {110, as_written<&PcboardDat::colour_numbers>},
    {111, as_written<&PcboardDat::colour_attribute>},
    {112, on_off<&PcboardDat::event_active>},
    {113, cleaned<&PcboardDat::event_time>},
    {114, number<&PcboardDat::event_cutoff_minutes>},
    {116, on_off<&PcboardDat::event_no_reduction>},
    {119, number<&PcboardDat::printer_number>},
};
// The reader walks the table once, so its lines must rise.
static_assert(std::ranges::adjacent_find(settings, std::ranges::greater_equal{}, &Setting::line) ==
              std::end(settings));

// The file is read once from line 2 to its last line; the table is walked alongside.
void read_settings(int last_line) {
  PcboardDat& dat = board_settings();
  const Setting* next = std::begin(settings);
  for (int line_number = 2; line_number <= last_line; ++line_number) {
    if (next != std::end(settings) && next->line == line_number) {
      (next++)->read(dat);
    } else {
      skip_lines(1);
    }
  }
}

void set_default_colour_code() {
  PcboardDat& dat = board_settings();
  util::Text code(dat.colour_attribute == "1" ? std::string_view("0;1")
                                              : dat.colour_attribute.view());
  code += ";";
  code += dat.colour_numbers.view();
  dat.default_colour_code = code;
}

// What the values read give: the caller log's name on a multi-node board, the line's speed, the
// default colour's code.
void derive_settings() {
  PcboardDat& dat = board_settings();
  // No caller log stays none: the node number alone would name a log in the current directory.
  if (dat.multi_node && !dat.caller_log_name.view().empty())
    util::append_saved(dat.caller_log_name, dat.node_number);

  const PcboardSysState& sys = pcboard_sys();
  dat.chars_per_second = sys.local_caller ? 960 : characters_per_second(sys.connect_text);
  dat.highest_conference = 0;

  set_default_colour_code();
}

// A board without PCBOARD.DAT: a node of a multi-node board, no caller log, no display files
// of its own, the PCBoard colours, a keyboard time-out of 5 minutes, USERNET.DAT beside the
// drop file.
void set_board_defaults(const DropFileCaller& caller) {
  PcboardDat& dat = board_settings();
  dat = PcboardDat{};
  util::savestr(dat.sysop_name, caller.sysop_name.empty() ? "SYSOP" : caller.sysop_name);
  util::savestr(dat.board_name, caller.board_name);
  util::savestr(dat.usernet_file, util::path_join(door_environment().system_dir, "USERNET.DAT"));
  dat.inactivity_limit = 5;
  dat.node_status_wait = 10;
  dat.archive_extension = ".ZIP";
  dat.colour_numbers = "37;40";
  dat.colour_attribute = "0";
}

}  // namespace

void read_pcboard_dat() {
  read_pcboard_dat_lines();
  derive_settings();
}

void read_drop_file_settings(const DropFileCaller& caller, std::uint16_t port) {
  if (kit::files::dos_exists(util::path_join(door_environment().system_dir, "PCBOARD.DAT"))) {
    read_pcboard_dat_lines();
  } else {
    set_board_defaults(caller);
  }
  // The drop file knows the caller's node and line better than a configuration file beside it.
  PcboardDat& dat = board_settings();
  dat.multi_node = true;
  util::savestr(dat.node_number, std::to_string(caller.node));
  dat.comm_port = port;
  derive_settings();
}

void read_pcboard_dat_lines() {
  PcboardDat& dat = board_settings();
  readbas_open(util::path_join(door_environment().system_dir, "PCBOARD.DAT"));
  if (!readbas().file_opened) kit::files::open_failure(site_pcboard_dat);

  util::Text version;
  read_clean_line(version);
  dat.untested_version = version.size() < 22 || version[20] != '1' || version[21] != '4';
  // Characters compare as the bytes they are: one above 127 is "5 or higher" too.
  dat.extended_layout = version.size() >= 24 &&
                        static_cast<unsigned char>(version[23]) >= static_cast<unsigned char>('5');

  const int last_line = dat.extended_layout ? 180 : 150;
  read_settings(last_line);
  readbas_close();
}

}  // namespace kit::session
