#include "kit/display/display_files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "kit/display/caller_log.h"
#include "kit/display/macros.h"
#include "kit/files/access_check.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/dos_memory_blocks.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/sysop/status_line.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/terminal/text_file.h"
#include "platform/dos_files.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::display {

namespace {

using FileName = util::BoundedString<50>;
using Topic = util::BoundedString<40>;

constexpr std::uint32_t largest_display_buffer = 4096;
// Longer lines go out in pieces, so no line is held much longer than this.
constexpr std::size_t longest_piece = 200;
constexpr char ctrl_z = 26;

// The bytes read_lines takes one at a time.
constexpr std::array<bool, 256> special_bytes = [] {
  std::array<bool, 256> special{};
  for (const char c : {'\r', '\n', ctrl_z, '@'}) special[static_cast<unsigned char>(c)] = true;
  return special;
}();

// The security level as at least three digits: 10 gives "010".
util::BoundedString<4> security_text() {
  const util::BoundedString<8> digits(
      util::int_text(static_cast<std::int16_t>(session::pcboard_sys().current_security)));
  util::BoundedString<4> text;
  for (std::size_t n = digits.size(); n < 3; ++n) text += '0';
  text += digits.view();
  return text;
}

// The security variant of base name + suffix: the name part's first three characters replaced by
// the security text, when the name part is long enough and does not start with a level already.
std::optional<FileName> security_variant(std::string_view full, std::string_view suffix,
                                         std::string_view security) {
  std::size_t name_start = full.find_last_of("\\/:");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::string_view name = full.substr(name_start);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::size_t shortest = !suffix.empty() && suffix.front() == 'G' ? 4 : 3;
  if (name.size() <= shortest || static_cast<unsigned char>(name[2]) <= '9') return std::nullopt;
  FileName variant(full.substr(0, name_start));
  variant += security.substr(0, 3);
  variant += full.substr(name_start + 3);
  return variant;
}

std::optional<FileName> find_display_file(std::string_view base_name) {
  const auto& sys = session::pcboard_sys();
  std::string_view language = sys.language_extension;
  util::BoundedString<5> graphics_language("G");
  graphics_language += language;
  util::BoundedString<5> suffixes[4];
  std::size_t count = 0;
  if (sys.graphics_mode) {
    suffixes[count++] = graphics_language;
    suffixes[count++] = "G";
  }
  suffixes[count++] = language;
  suffixes[count++] = "";
  auto security = security_text();
  for (std::size_t i = 0; i < count; ++i) {
    FileName full(base_name);
    full += suffixes[i].view();
    auto variant = security_variant(full, suffixes[i], security);
    if (variant && files::dos_exists(*variant)) return variant;
    if (files::dos_exists(full)) return full;
  }
  return std::nullopt;
}

// Whether the file being shown stops here. The close-down screen is shown once the session has
// already ended, which would stop any listing at once; only output the caller or the sysop
// stopped or cancelled ends it.
bool output_stops(int mode) {
  if (mode == display_mode_closing)
    return terminal::output().line_counter >= terminal::line_counter_stopped;
  return terminal::check_more();
}

// One display file being shown: its buffer, the line being collected and the help state.
class DisplayReader {
 public:
  DisplayReader(files::FileHandle handle, files::DosBlock& buffer, std::uint16_t size, int mode)
      : handle_(handle), buffer_(buffer), size_(size), mode_(mode) {}

  void show() {
    const auto& input = terminal::line_input();
    if (mode_ == display_mode_help && !input.stacked_input.empty()) {
      topic_ = Topic(input.stacked_input.view());
      showing_ = false;
    }
    for (;;) {
      read_lines();
      if (mode_ != display_mode_help || showing_) break;
      terminal::send_line("Sorry, help topic not available.");
      rewind();
      topic_.clear();
      showing_ = true;
    }
    handle_line();
  }

 private:
  char next_byte() {
    if (position_ >= filled_) {
      std::int32_t got = files::file_read(handle_, buffer_.data, size_);
      if (got <= 0) return ctrl_z;
      filled_ = static_cast<std::uint16_t>(got);
      position_ = 0;
    }
    return static_cast<char>(buffer_.data[position_++]);
  }

  // Bytes of the buffer from position_ that need only appending to the line, as many as keep it
  // within longest_piece, taken in one go. A line end, the end of the text, a skipped CR and an
  // "@" (which may start an @X code) are left to read_lines byte by byte, and so are the three
  // bytes after an "@", which may complete one.
  void take_plain_run() {
    const std::string_view line = line_.view();
    if (line.substr(line.size() < 3 ? 0 : line.size() - 3).find('@') != std::string_view::npos) {
      return;
    }
    const std::size_t room = longest_piece - std::min(line.size(), longest_piece);
    const std::size_t end = position_ + std::min<std::size_t>(room, filled_ - position_);
    std::size_t run_end = position_;
    while (run_end < end && !special_byte(static_cast<char>(buffer_.data[run_end]))) ++run_end;
    line_ += std::string_view(reinterpret_cast<const char*>(buffer_.data) + position_,
                              run_end - position_);
    position_ = static_cast<std::uint16_t>(run_end);
  }

  static bool special_byte(char c) { return special_bytes[static_cast<unsigned char>(c)]; }

  void rewind() {
    files::file_lseek(handle_, 0, 0, 0);
    position_ = filled_ = 0;
    rewound_ = true;
  }

  // Reads until the end of the text, a stopped listing, or a help prompt answered with nothing.
  void read_lines() {
    ended_ = false;
    while (!ended_) {
      take_plain_run();
      char c = next_byte();
      if (c == '\r') continue;
      if (c == ctrl_z) {
        // A help line at the very end may send reading back to the start.
        rewound_ = false;
        handle_line();
        if (!rewound_ || terminal::key_input().session_ending) return;
        continue;
      }
      if (c == '\n') {
        end_of_line();
        continue;
      }
      line_ += c;
      std::size_t n = line_.size();
      if (n >= 4 && line_[n - 4] == '@' && line_[n - 3] == 'X') {
        auto colour = terminal::at_x_colour(line_.view().substr(n - 4));
        line_.truncate(n - 4);
        line_ += colour.view();
      }
      if (line_.size() > longest_piece) {
        if (output_stops(mode_)) {
          line_.clear();
          return;
        }
        handle_line();
      }
    }
  }

  void end_of_line() {
    if (output_stops(mode_)) {
      line_.clear();
      ended_ = true;
    }
    if (mode_ == display_mode_closing) {
      if (!line_.empty() && line_[0] == ';') line_[0] = ' ';
      terminal::show_text(line_);
      line_.clear();
      terminal::new_line();
      return;
    }
    handle_line();
    if (showing_) terminal::new_line();
  }

  void handle_line() {
    if (macros_on_) expand_macros(line_);
    if (line_ == "$NOMACS$") {
      macros_on_ = !macros_on_;
    } else if (line_ == "$HELPFILE$") {
      mode_ = display_mode_help;
    } else if (mode_ == display_mode_help) {
      help_line();
    } else {
      terminal::send_text(line_);
    }
    line_.clear();
  }

  void help_line() {
    std::string_view line = line_.view();
    if (!showing_) {
      if (!line.empty() && line[0] == ':' && line.substr(1).starts_with(topic_.view())) {
        showing_ = true;
        topic_ = Topic(line.substr(1));
      }
      return;
    }
    if (line.starts_with("~~")) {
      terminal::wait_for_enter();
      topic_.clear();
      rewind();
    } else if (line.starts_with("~")) {
      ask_topic();
    } else if (!line.starts_with(":")) {
      terminal::send_text(line_);
    }
  }

  void ask_topic() {
    util::BoundedString<80> prompt("Topic:");
    if (!topic_.empty()) {
      prompt = "[";
      prompt += topic_.view();
      prompt += "] Subtopic:";
    }
    terminal::ask_or_none(prompt);
    const auto& input = terminal::line_input();
    // Once the session ends, every prompt is answered at once: taken as a topic, the answer would
    // send the reader back to this prompt for ever.
    if (input.stacked_input.empty() || terminal::key_input().session_ending) {
      ended_ = true;
      return;
    }
    util::Text subtopic = input.stacked_input;
    util::upper_text(subtopic);
    if (!topic_.empty()) topic_ += ' ';
    topic_ += subtopic.view();
    terminal::clear_stacked_input();
    showing_ = false;
    rewind();
  }

  files::FileHandle handle_;
  files::DosBlock& buffer_;
  std::uint16_t size_;
  int mode_;
  std::uint16_t position_ = 0;
  std::uint16_t filled_ = 0;
  util::Text line_;
  bool macros_on_ = true;
  bool showing_ = true;
  bool ended_ = false;
  bool rewound_ = false;
  Topic topic_;
};

// The first line of the table that fits the caller's answer and security replaces the answer.
bool translate(const FileName& table) {
  const auto& input = terminal::line_input();
  session::readbas_open(table);
  if (!session::readbas().file_opened) return false;
  bool matched = false;
  while (!matched && !session::readbas_eof()) {
    // The table's comments start at ";". The shared reader keeps its "#" for the access list and
    // the other files it reads later, so the table is cut here.
    util::Text line = session::read_raw_line();
    line.truncate(line.view().find(';'));
    util::trim_left(line);
    util::trim_right(line);
    if (line.empty()) continue;
    auto level = terminal::next_word(line);
    auto word = terminal::next_word(line);
    if (session::pcboard_sys().current_security < util::digits_int(level) ||
        !(word == input.answer.view())) {
      continue;
    }
    matched = true;
    util::trim_left(line);
    if (files::fatal_errors().debug_trace_open) {
      util::Text note("[xlat: from=");
      note += input.answer.view();
      note += " to=";
      note += line.view();
      note += ' ';
      note += input.stacked_input.view();
      note += ']';
      terminal::text_write_line(files::debug_trace_file(), note);
    }
    terminal::set_answer(line.view());
  }
  session::readbas_close();
  return matched;
}

// The board's own files hold every caller's record and password: whatever name a setting gives
// for a display file, one of them (the same file on the host) is never shown.
bool board_data_file(files::FileHandle handle) {
  const std::string_view system_dir = session::door_environment().system_dir.view();
  const util::Text data_files[] = {
      util::Text(session::pcboard_dat().users_file.view()),
      util::Text(session::door_environment().pcboard_sys_path.view()),
      util::Text(util::path_join(system_dir, "PCBOARD.DAT").view()),
      util::Text(session::pcboard_dat().usernet_file.view()),
  };
  for (const util::Text& data_file : data_files) {
    if (data_file.empty()) continue;
    const platform::DosResult opened = platform::dos_open(data_file.view(), 0);
    if (!opened.ok()) continue;
    const bool same = platform::dos_same_file(static_cast<std::uint16_t>(handle), opened.ax);
    platform::dos_close(opened.ax);
    if (same) return true;
  }
  return false;
}

}  // namespace

void display_file(std::string_view base_name, int mode) {
  if (output_stops(mode) || base_name.empty()) return;
  auto name = find_display_file(FileName(base_name));
  if (!name) return;
  files::FileHandle handle = files::file_open_disk(*name, 0);
  if (handle < 0) return;
  if (board_data_file(handle)) {
    files::file_close(handle);
    util::Text line("Not shown, a board data file: ");
    line += name->view();
    log_line(line);
    return;
  }
  terminal::default_colour();
  auto size = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(files::dos_largest_block() / 4, largest_display_buffer));
  if (size < 1) {
    show_and_log("Can't allocate DISPLAY_FILE buffer!", true);
    files::file_close(handle);
    return;
  }
  files::DosBlock buffer;
  files::dos_getmem(buffer, size);
  DisplayReader(handle, buffer, size, mode).show();
  files::file_close(handle);
  files::dos_freemem(buffer);
  sysop::sysop_poll(0);
  if (terminal::output().line_counter >= terminal::line_counter_cancelled) {
    terminal::reset_line_counter(1);
  }
}

void show_display_file(std::string_view base_name) {
  display_file(base_name, display_mode_plain);
}

void show_help_file(std::string_view base_name) {
  display_file(base_name, display_mode_help);
}

void display_request(std::string_view file_name) {
  FileName name(file_name);
  if (files::dos_exists(name) &&
      files::check_access(name, session::pcboard_dat().access_list.view())) {
    show_display_file(name);
    return;
  }
  // The name goes in through a slot: its own tokens are not expanded (an @WAIT@ there would
  // prompt, and the answer be translated into this refusal again, for ever).
  set_param(&MacroState::param_3, name.view());
  show_and_log("Rejected DISP request: $3$", true);
}

void xlat_answer(std::string_view table_name) {
  const auto& input = terminal::line_input();
  terminal::take_answer();
  FileName table(table_name);
  if (!input.answer.empty() && !table.empty()) {
    FileName localised(table);
    localised += session::pcboard_sys().language_extension.view();
    if (files::dos_exists(localised)) table = localised;
    if (files::dos_exists(table) && translate(table) && input.answer.view().starts_with("DISP-")) {
      util::Text rest(input.answer.view().substr(5));
      auto requested = terminal::next_word(rest);
      display_request(requested);
      if (terminal::output().line_counter >= terminal::line_counter_stopped) {
        terminal::wait_for_enter();
      }
      terminal::set_answer(rest.view());
    }
  }
  terminal::push_back_answer();
}

}  // namespace kit::display
