#include "kit/display/caller_log.h"

#include "kit/display/macros.h"
#include "kit/files/dos_file_layer.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/output.h"
#include "kit/terminal/printer.h"
#include "kit/terminal/text_file.h"
#include "util/text.h"

namespace kit::display {

using kit::session::PcboardSysFields;

namespace {

constexpr std::size_t log_line_width = 62;

}  // namespace

void log_line(std::string_view text) {
  util::Text copy(text);
  expand_macros(copy);
  // Names and answers from callers go into log lines: one of theirs must not end the line and
  // start a forged one.
  util::blank_controls(copy);
  const auto& sys = session::pcboard_sys().image;
  if (session::flag_on(sys, session::PcboardSysFields::printer_flag)) {
    util::BoundedString<128> printed(copy.view());
    printed += "\r\n";
    terminal::print_text(printed);
  }
  std::string_view log_name = session::pcboard_dat().caller_log_name;
  if (log_name.empty()) return;
  terminal::TextFile log;
  terminal::assign_text_file(log, log_name);
  if (terminal::text_append(log) != 0) return;
  terminal::text_write(log, util::fixed_width(copy, log_line_width));
  terminal::text_write(log, "\r\n");
  // The line (shorter than the buffer) goes to the file at the close, in one write.
  terminal::text_close(log);
  files::report_short_write();
}

void show_and_log(std::string_view text, bool show) {
  util::BoundedString<128> message(text);
  if (show) {
    util::Text white("$WHITE$");
    white += message.view();
    terminal::show_line(white);
  }
  // The 6 blanks count towards the 62 columns, leaving room for 56 characters of the expanded
  // message.
  util::Text logged("      ");
  logged += message.view();
  log_line(logged);
}

}  // namespace kit::display
