#include "kit/files/access_check.h"

#include <string.h>

#include "kit/display/caller_log.h"
#include "kit/display/macros.h"
#include "kit/files/fatal_error.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/terminal/key_input.h"
#include "kit/terminal/line_input.h"
#include "kit/terminal/more_prompts.h"
#include "kit/terminal/output.h"
#include "platform/dos_path.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::files {
namespace {

constexpr std::size_t password_length = 20;

// Passwords do not outlive their check.
template <std::size_t N>
void forget(util::BoundedString<N>& secret) {
  explicit_bzero(secret.data(), N);
  secret.clear();
}

struct AccessEntry {
  util::BoundedString<65> directory;
  util::BoundedString<65> pattern;
  std::uint16_t security = 0;
  util::BoundedString<65> password;
  ~AccessEntry() { forget(password); }
};

void read_entry(AccessEntry& entry) {
  kit::session::read_dir_field(entry.directory);
  kit::session::read_dir_field(entry.pattern);
  entry.security = static_cast<std::uint16_t>(kit::session::read_number_field());
  kit::session::read_dir_field(entry.password);
  if (entry.password == "FREE" || entry.password == "NOTIME") entry.password.clear();
}

}  // namespace

bool check_access(std::string_view requested_file, std::string_view list_name) {
  // The list's fields are upper case and DOS names know no case, so neither may the request:
  // a name in lower case must not slip past the entry for its directory. Nor may another
  // spelling of the same directory ("C:\.\SECRET", "C:\\SECRET").
  util::BoundedString<128> requested(platform::normal_dos_name(requested_file.substr(0, 128)));
  util::upper_text(requested);
  const util::BoundedString<128> refusal = "Insufficient Download Security for";
  const util::PathText requested_directory = util::dir_part(requested);
  const util::PathText requested_name = util::file_name_part(requested);

  kit::session::readbas_open(list_name.substr(0, 50));
  if (!kit::session::readbas().file_opened) open_failure(site_access_list);
  AccessEntry entry;
  while (!kit::session::readbas_eof()) {
    read_entry(entry);
    if (!entry.directory.empty() && entry.directory != requested_directory) continue;
    bool every_file = entry.pattern.empty() || entry.pattern == "*.*";
    util::BoundedString<128> shown = every_file ? requested_name.view() : entry.pattern.view();
    // An empty pattern stands for every file; the matcher alone would fit it to no name and
    // let the entry's files through unchecked.
    if (every_file || util::wildcard_match(entry.pattern, requested_name)) {
      bool granted = password_check(shown, entry.security, entry.password, refusal);
      kit::session::readbas_close();
      return granted;
    }
  }
  kit::session::readbas_close();
  return true;
}

bool password_check(std::string_view shown_name, std::uint16_t required_security,
                    std::string_view password, std::string_view refusal_text) {
  auto& slots = kit::display::macros();
  if (kit::session::pcboard_sys().current_security < required_security) {
    slots.param_3 = shown_name.substr(0, 128);
    util::BoundedString<128> message = refusal_text.substr(0, 128);
    message += " ($3$)";
    kit::display::show_and_log(message, true);
    kit::terminal::pause_if_needed();
    return false;
  }
  if (password.empty()) return true;

  slots.param_3 = shown_name.substr(0, 128);
  kit::terminal::show_text("$YELLOW$Enter password for ($3$) access: ");
  util::BoundedString<password_length> answer;
  kit::terminal::edit_line(answer, password_length, false, false);
  kit::terminal::new_line();
  if (answer.empty() || kit::terminal::key_input().session_ending) {
    forget(answer);
    return false;
  }
  util::BoundedString<password_length> typed = answer;
  util::upper_text(typed);
  bool correct = typed == password.substr(0, 128);
  std::size_t typed_length = typed.size();
  forget(typed);
  forget(answer);
  if (correct) return true;

  // The log and the screen get one asterisk per typed character, never the text itself.
  slots.param_3.clear();
  for (std::size_t i = 0; i < typed_length; ++i) slots.param_3 += '*';
  slots.param_4 = shown_name.substr(0, 128);
  kit::display::show_and_log("Incorrect password ($3$) for ($4$)", true);
  kit::terminal::pause_if_needed();
  return false;
}

}  // namespace kit::files
