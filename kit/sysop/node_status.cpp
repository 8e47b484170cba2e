/*
 * Reads the node records of the USERNET file and turns them into a list of nodes or into notices
 * of chat requests for this node. Both paths open the file, read until the buffered layer reports
 * the end, and close it again. Record text is passed on through the display macro slots, which
 * must be filled before the text or display file that uses them is shown. One static state holds
 * the time of the last look and the switch that the first notice turns off, until node_status_init
 * sets both back.
 */
#include "kit/sysop/node_status.h"

#include <array>
#include <string_view>

#include "kit/display/display_files.h"
#include "kit/display/macros.h"
#include "kit/files/buffered_files.h"
#include "kit/session/pcboard_dat.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "nodefiles/node_records.h"
#include "util/counters.h"
#include "util/text.h"

namespace kit::sysop {
namespace {

namespace terminal = kit::terminal;
using kit::files::BufferedRecordFile;
using nodefiles::UsernetRecord;

NodeStatusState& state() {
  static NodeStatusState status;
  return status;
}

constexpr std::uint16_t usernet_buffer_records = 20;
constexpr std::int32_t seconds_per_day = 86400;
// Equal to the 21 dashes under Status in the list heading; the longest text in the table below has
// 20 characters.
constexpr std::int16_t status_text_width = 21;

struct StatusText {
  std::uint8_t status;
  std::string_view text;
};
constexpr std::array<StatusText, 10> status_texts = {{
    {' ', "No Caller this Node"},
    {'A', "Available for Chat"},
    {'D', "Out of Code in Door"},
    {'L', "Auto Logoff Pending"},
    {'R', "Chat Request Sent"},
    {'U', "Unavailable for Chat"},
    {'T', "Transferring a File"},
    {'E', "Entering a Message"},
    {'G', "Chatting with Group"},
    {'X', "Drop to DOS Pending"},
}};

// Searches the table from the top. A status that is not in it, such as the digit that starts a
// requested node number, gets the text after the loop.
std::string_view status_text(std::uint8_t status) {
  for (const StatusText& entry : status_texts)
    if (entry.status == status) return entry.text;
  return "Chatting with Node ";
}

// Success is read from the end flag that the buffered layer shares between its files, so it must
// be tested before another buffered call can change it. Callers return without closing when this
// is false.
bool open_usernet(BufferedRecordFile& file) {
  kit::files::buffered_open(file, kit::session::pcboard_dat().usernet_file.view(),
                            usernet_buffer_records, UsernetRecord::size);
  return !kit::files::buffered_files().buffered_end;
}

// Overwrites the record in place. After a false result its contents are not to be used.
bool read_record(BufferedRecordFile& file, UsernetRecord& record) {
  kit::files::buffered_read(file, record.bytes().data());
  return !kit::files::buffered_files().buffered_end;
}

util::BoundedString<25> trimmed(std::string_view field) {
  util::BoundedString<25> text(field);
  util::trim_right(text);
  return text;
}

// Other callers chose their names and cities, and other nodes wrote the records: they are shown
// as they stand (show_data), never looked at for macro tokens or colour codes. The slots keep
// them for the display file that may follow.
void show_node(const UsernetRecord& record) {
  // A reference to the live slots, not a copy: param_3 is read below, after set_param has filled
  // it.
  const kit::display::MacroState& slots = kit::display::macros();
  kit::display::set_param(&kit::display::MacroState::param_2,
                          record.get(nodefiles::UsernetFields::node));
  terminal::show_text("$RED$ ");
  terminal::show_data(record.get(nodefiles::UsernetFields::node));
  terminal::send_text("    ");
  terminal::show_text("$GREEN$");
  // Padded to one width so that the names start in the same column whatever the status.
  terminal::send_text(util::fixed_width(status_text(record.get(nodefiles::UsernetFields::status)),
                                        status_text_width));
  kit::display::set_param(&kit::display::MacroState::param_3,
                          trimmed(record.get(nodefiles::UsernetFields::name)));
  terminal::show_text("   $CYAN$");
  terminal::show_data(slots.param_3);
  const util::BoundedString<25> city = trimmed(record.get(nodefiles::UsernetFields::city));
  // Trimming cuts only the right end, so an all-blank city is empty here, while one with a leading
  // blank needs the second test. Either way the dash is left out too.
  if (!city.empty() && city[0] != ' ') {
    terminal::send_text(" - ");
    terminal::show_data(city);
  }
  terminal::send_clear_eol();
  terminal::new_line();
}

void announce_request(const UsernetRecord& record, std::uint16_t node) {
  const kit::display::MacroState& slots = kit::display::macros();
  kit::display::set_param(&kit::display::MacroState::param_3,
                          trimmed(record.get(nodefiles::UsernetFields::name)));
  terminal::erase_line(0);
  // Has to be set before the line with $5W$ is shown. TESREQ can use the same slots.
  kit::display::set_param(&kit::display::MacroState::param_5w, node);
  terminal::show_text("$RED$(");
  terminal::show_data(slots.param_3);
  terminal::show_text(") on node ($5W$) wants to CHAT with you!");
  terminal::beep();
  terminal::new_line();
  kit::display::show_display_file("TESREQ");
  // Read at the start of check_chat_request, so it stops later looks; a pass already under way
  // still runs to the end of the file.
  state().chat_check_enabled = false;
  terminal::redraw_input();
}

// The node a request is for: the digits of the record's status letter and the byte after it.
std::int16_t requested_node(const UsernetRecord& record) {
  // Taken from the raw bytes because the number spans two fields: '1' followed by '2' is a request
  // for node 12.
  return util::digits_int(
      std::string_view(reinterpret_cast<const char*>(record.bytes().data()), 2));
}

}  // namespace

const NodeStatusState& node_status() {
  return state();
}
// A new session looks for requests again, with the last look back at midnight.
void node_status_init() {
  state() = NodeStatusState{};
}

void show_node_status() {
  BufferedRecordFile file;
  if (!open_usernet(file)) return;
  terminal::new_line();
  terminal::show_line("Node          Status                     Caller");
  terminal::send_line("----   ---------------------   -------------------------");
  UsernetRecord record;
  while (read_record(file, record)) {
    // The node test comes first, so an unused record does not reach the paging check.
    if (!nodefiles::has_node(record) || terminal::check_more()) continue;
    show_node(record);
  }
  kit::files::buffered_close(file);
}

void check_chat_request() {
  const kit::session::PcboardDat& dat = kit::session::pcboard_dat();
  if (!dat.multi_node || !state().chat_check_enabled) return;
  auto now = static_cast<std::int32_t>(util::seconds_now());
  // The clock restarts at midnight. With a last look at 86390 and a wait of 20, a call at second 5
  // counts as 86405 and is too early; one at second 10 counts as 86410 and looks.
  if (now < state().last_chat_check) now += seconds_per_day;
  if (state().last_chat_check + dat.node_status_wait > now) return;
  // Stored before the file is opened, so a failed open also waits the full interval before the
  // next try.
  state().last_chat_check = now;

  BufferedRecordFile file;
  if (!open_usernet(file)) return;
  const std::int16_t own_node = util::digits_int(dat.node_number.view());
  UsernetRecord record;
  while (read_record(file, record)) {
    // The node number in the notice comes from the file position after this read, not from the
    // record's node field.
    if (nodefiles::has_node(record) && requested_node(record) == own_node)
      announce_request(record, kit::files::buffered_position(file));
  }
  kit::files::buffered_close(file);
}

}  // namespace kit::sysop
