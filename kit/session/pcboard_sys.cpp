#include "kit/session/pcboard_sys.h"

#include <algorithm>

#include "kit/display/macros.h"
#include "kit/files/dos_file_layer.h"
#include "kit/files/fatal_error.h"
#include "kit/session/door_environment.h"
#include "kit/session/user_record.h"
#include "platform/dos_files.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::session {
namespace {

constexpr std::uint16_t site_read_pcboard_sys = 9990;
constexpr std::uint16_t site_write_pcboard_sys = 112;

// Bytes 9 to 127 describe the caller; blanked, they tell PCBoard that nobody is logged in.
constexpr std::size_t caller_part_first = 9;
constexpr std::size_t caller_part_end = 128;

template <std::size_t N>
util::BoundedString<N> trimmed(std::string_view field) {
  util::BoundedString<N> text(field);
  util::trim_right(text);
  return text;
}

std::size_t read_into(kit::files::FileHandle handle, std::uint8_t* buffer, std::size_t size) {
  std::int32_t got = kit::files::file_read(handle, buffer, static_cast<std::uint16_t>(size));
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

bool caller_logged_in(const PcboardSysRecord& image) {
  std::string_view number = image.user_number_bytes();
  return static_cast<std::uint8_t>(image.full_name()[0]) > 32 && number != "  " && number != "-1";
}

}  // namespace

PcboardSysState& pcboard_sys() {
  static PcboardSysState state;
  return state;
}

void clear_pcboard_sys() {
  PcboardSysState& state = pcboard_sys();
  state = PcboardSysState{};
  state.image.fill(' ');
  state.image.set_display_flag("-1");
  state.image.set_port_speed("19200");
  state.image.set_connect_speed("Local");
}

void load_pcboard_sys() {
  PcboardSysState& state = pcboard_sys();
  const DoorEnvironment& environment = door_environment();
  int handle = kit::files::open_or_fail(environment.pcboard_sys_path, 0, site_read_pcboard_sys);
  auto file = static_cast<kit::files::FileHandle>(handle);
  state.image.fill(0);
  state.image_length = read_into(file, state.image.bytes().data(), PcboardSysRecord::size);
  state.extension_length = read_into(file, state.extension.data(), state.extension.size());
  kit::files::file_close(file);

  if (!caller_logged_in(state.image)) {
    char mode = environment.run_mode;
    if (mode == '-' || mode == 'N' || mode == 'R')
      kit::files::file_remove(environment.doorbat_path);
    kit::display::macros().param_6w = state.image.user_number();
    kit::files::error_exit("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
  }

  state.local_caller = state.image.connect_speed()[0] == 'L';
  state.connect_text = trimmed<8>(state.image.connect_speed());
  state.graphics_mode = state.image.graphics_mode() == 'Y';
  state.caller_first_name = trimmed<20>(state.image.first_name());
  state.language_extension = trimmed<4>(state.image.language());
}

void store_pcboard_sys(bool abnormal_end) {
  PcboardSysState& state = pcboard_sys();
  auto& bytes = state.image.bytes();
  if (abnormal_end)
    std::fill(bytes.begin() + caller_part_first, bytes.begin() + caller_part_end, ' ');
  // The new file is written beside the old one and put in its place whole: a full disk or a
  // kill part way leaves PCBoard the old PCBOARD.SYS, never an empty or a torn one.
  const std::string_view path = door_environment().pcboard_sys_path;
  const util::PathText temporary = util::path_join(door_environment().system_dir, "PCBOARD.$$$");
  kit::files::FileHandle handle = kit::files::file_create(temporary);
  if (handle == kit::files::no_handle) kit::files::open_failure(site_write_pcboard_sys);
  state.image.set_conference_word(user_record().last_conference());
  kit::files::write_or_fail(handle, bytes.data(), static_cast<std::uint16_t>(state.image_length));
  if (state.extension_length > 0)
    kit::files::write_or_fail(handle, state.extension.data(),
                              static_cast<std::uint16_t>(state.extension_length));
  platform::dos_commit(static_cast<std::uint16_t>(handle));
  kit::files::file_close(handle);
  if (!platform::dos_replace(temporary, path).ok()) {
    kit::files::file_remove(temporary);
    kit::files::file_layer().current_file_name = path;
    kit::files::open_failure(site_write_pcboard_sys);
  }
}

}  // namespace kit::session
