#include "kit/files/access_check.h"

#include <string.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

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

// Where a name leads on the host, every spelling and symbolic link resolved: the real path of
// the file itself, or empty when it leads nowhere that exists.
std::string real_host_path(std::string_view dos_name) {
  const std::string path = platform::map_dos_path(dos_name).path;
  if (path.empty()) return "";
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// A directory as the host knows it: its device and inode, the same for every name it has (other
// drive letters, host paths, bind mounts). False when the name leads to no directory.
bool directory_identity(const std::string& host_path, dev_t& device, ino_t& inode) {
  struct stat info {};
  if (host_path.empty() || stat(host_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

// The file asked for: as spelt, and where it is found on the host.
struct RequestedFile {
  util::PathText directory;  // as spelt: an entry is compared with it when names lead nowhere
  util::PathText name;       // the file's own name where it exists, else as spelt
  bool found = false;        // the file exists: its directory's identity decides
  dev_t device = 0;
  ino_t inode = 0;
};

// `given` is the name as the caller gave it, `spelt` the same in DOS's spelling.
RequestedFile locate(std::string_view given, const util::BoundedString<128>& spelt) {
  RequestedFile file;
  file.directory = util::dir_part(spelt);
  file.name = util::file_name_part(spelt);
  const std::string real = real_host_path(given);
  const std::size_t slash = real.rfind('/');
  if (slash == std::string::npos) return file;
  file.found =
      directory_identity(slash == 0 ? "/" : real.substr(0, slash), file.device, file.inode);
  if (file.found) {
    file.name = std::string_view(real).substr(slash + 1);
    util::upper_text(file.name);
  }
  return file;
}

// An entry's directory fits the file's: the same directory on the host, whatever either is
// called; by spelling only where the entry's directory is not there to be compared.
bool same_directory(const util::BoundedString<65>& entry_directory, const RequestedFile& file) {
  if (entry_directory.empty()) return true;
  util::Text as_directory(entry_directory.view());
  as_directory += '\\';
  dev_t device = 0;
  ino_t inode = 0;
  if (file.found && directory_identity(real_host_path(as_directory), device, inode))
    return device == file.device && inode == file.inode;
  return entry_directory == file.directory;
}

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
  // spelling of the same directory ("C:\.\SECRET", "C:\\SECRET") where it does not exist.
  util::BoundedString<128> requested(platform::normal_dos_name(requested_file.substr(0, 128)));
  util::upper_text(requested);
  const util::BoundedString<128> refusal = "Insufficient Download Security for";
  // Spellings do not decide where the file exists: "\SECRET", a relative name, the host path or
  // another drive letter for the same directory are all the entry's directory.
  const RequestedFile file = locate(requested_file.substr(0, 128), requested);
  const util::PathText& requested_name = file.name;

  kit::session::readbas_open(list_name.substr(0, 50));
  if (!kit::session::readbas().file_opened) open_failure(site_access_list);
  AccessEntry entry;
  while (!kit::session::readbas_eof()) {
    read_entry(entry);
    if (!same_directory(entry.directory, file)) continue;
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
  if (kit::session::pcboard_sys().current_security < required_security) {
    kit::display::set_param(&kit::display::MacroState::param_3, shown_name.substr(0, 128));
    util::BoundedString<128> message = refusal_text.substr(0, 128);
    message += " ($3$)";
    kit::display::show_and_log(message, true);
    kit::terminal::pause_if_needed();
    return false;
  }
  if (password.empty()) return true;

  kit::display::set_param(&kit::display::MacroState::param_3, shown_name.substr(0, 128));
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
  util::BoundedString<128> stars;
  for (std::size_t i = 0; i < typed_length; ++i) stars += '*';
  kit::display::set_param(&kit::display::MacroState::param_3, stars);
  kit::display::set_param(&kit::display::MacroState::param_4, shown_name.substr(0, 128));
  kit::display::show_and_log("Incorrect password ($3$) for ($4$)", true);
  kit::terminal::pause_if_needed();
  return false;
}

}  // namespace kit::files
