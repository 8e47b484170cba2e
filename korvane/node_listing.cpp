/*
 * Shows the node table by walking two shared files in step, one record of each per node.
 * read_door_config must run first, or the configuration lines must be set through set_config_line,
 * because show_node_listing takes both file names from them. The lines, the open files and the
 * record last read from each live in one ListingState, which show_node reads instead of receiving
 * the records as arguments.
 */
#include "korvane/node_listing.h"

#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/kit_startup.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "kit/terminal/text_file.h"
#include "nodefiles/door_config.h"
#include "util/text.h"

namespace korvane {
namespace {

using kit::terminal::set_colour;
using kit::terminal::show_line;
using kit::terminal::show_text;

ListingState& state() {
  static ListingState listing;
  return listing;
}

// A fixed field of a USERNET.DAT record as a text: NULs read as blanks, trailing blanks go.
template <std::size_t N>
util::BoundedString<N> field_text(std::string_view field) {
  util::BoundedString<N> text(field);
  // The length of 1 is needed: built from the literal alone, the view would stop at the zero byte
  // and be empty. Replacing comes before trimming, so "BOB" followed by zero bytes ends as "BOB".
  util::replace_all(std::string_view("\0", 1), " ", text);
  util::trim_spaces(text);
  return text;
}

void show_header() {
  util::Text line(set_colour(kit::terminal::colour_green));
  line += "(#)  Activity              User                       City";
  show_line(line);
  line = set_colour(kit::terminal::colour_yellow);
  // The rules set the columns that show_node has to match: 3 + 2 for the number, 20 + 2 for the
  // activity and 25 + 2 for the user, hence the padding of names to 27.
  line += "---  --------------------  -------------------------  ------------------------";
  show_line(line);
}

void show_node(std::int32_t node) {
  const ListingState& state = listing();
  util::Text number(util::number_text(node));
  util::pad_left(number, 3);
  util::Text text(set_colour(kit::terminal::colour_cyan));
  text += number;
  text += "  ";
  show_text(text);
  show_text(nodefiles::activity_text(state.usernet_record.get(nodefiles::UsernetFields::status)));

  // Names and cities are what callers typed: data, not texts of the door.
  util::Text name(field_text<nodefiles::UsernetFields::name.width>(
      state.usernet_record.get(nodefiles::UsernetFields::name)));
  util::pad_right(name, 27);
  kit::terminal::show_data(name);
  kit::terminal::show_data(field_text<nodefiles::UsernetFields::city.width>(
      state.usernet_record.get(nodefiles::UsernetFields::city)));
  kit::terminal::new_line();

  auto time_on = state.activity_record.get(nodefiles::NodeActivityFields::time_on);
  // Without a time there is no second line, and the door's name is not shown either.
  if (time_on.empty()) return;
  text = set_colour(kit::terminal::colour_cyan);
  text += "     Time On: ";
  text += time_on;
  show_text(text);
  auto door = state.activity_record.get(nodefiles::NodeActivityFields::door);
  if (!door.empty()) {
    text = set_colour(kit::terminal::colour_white);
    text += "  Using Door: ";
    text += door;
    show_text(text);
  }
  kit::terminal::new_line();
}

}  // namespace

const ListingState& listing() {
  return state();
}

// Lines count from 1, as the config_..._line constants do, so number 1 fills config_lines[0]; 0 is
// out of range.
void set_config_line(int number, std::string_view text) {
  state().config_lines[static_cast<std::size_t>(number - 1)] = text;
}

void read_door_config() {
  kit::terminal::TextFile config;
  kit::terminal::assign_text_file(
      config, util::BoundedString<64>(kit::session::door_environment().parameters.front()));
  if (kit::terminal::text_reset(config) != 0)
    kit::files::open_failure(kit::session::site_config_file);
  // Reading at the end of the file gives empty lines, so a short file leaves the remaining
  // settings empty.
  for (util::Text& line : state().config_lines) kit::terminal::text_read_line(config, line);
  kit::terminal::text_close(config);
}

void show_node_listing() {
  ListingState& listing = state();
  kit::terminal::new_line();
  if (!nodefiles::shared_open(listing.volpix,
                              listing.config_lines[nodefiles::config_volpix_line - 1],
                              nodefiles::NodeActivityRecord::size))
    return;
  if (!nodefiles::shared_open(listing.usernet,
                              listing.config_lines[nodefiles::config_usernet_line - 1],
                              nodefiles::UsernetRecord::size)) {
    // The first file is already open here and must not stay so when the second fails.
    nodefiles::shared_close(listing.volpix);
    return;
  }
  show_header();
  while (nodefiles::shared_current(listing.usernet) < nodefiles::shared_count(listing.usernet)) {
    nodefiles::shared_read(listing.usernet, listing.usernet_record.bytes());
    // Both reads come before the test for a node: skipping one for an unused record would pair
    // every later node with another node's activity.
    nodefiles::shared_read(listing.volpix, listing.activity_record.bytes());
    if (!nodefiles::has_node(listing.usernet_record)) continue;
    // The read has already moved past the record, so the position now serves as the node's number,
    // counted from 1.
    show_node(nodefiles::shared_current(listing.usernet));
  }
  nodefiles::shared_close(listing.usernet);
  nodefiles::shared_close(listing.volpix);
  kit::terminal::wait_for_enter();
}

}  // namespace korvane
