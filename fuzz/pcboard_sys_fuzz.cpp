// PCBOARD.SYS and the caller's USERS record, read at start-up and written back at close-down
// exactly as long as they were read.
#include <algorithm>
#include <cstdlib>

#include "fuzz/support/fuzz_door.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/time_limits.h"
#include "kit/session/user_record.h"
#include "kit/testing/seeding.h"
#include "util/saved_text.h"

namespace {

using kit::session::PcboardSysFields;
using kit::session::PcboardSysRecord;
using kit::session::UserRecord;

constexpr std::size_t full_name_at = PcboardSysFields::full_name.offset;
constexpr std::size_t user_number_at = PcboardSysFields::user_number.offset;

// A caller who is not logged in, or whose record is not in USERS, ends the door at once. The
// input's caller is made one who is: the name starts with a letter and the user number picks
// one of the records that the USERS part holds (cut to whole records, at least one).
void log_the_caller_in(std::string& sys, std::string& users) {
  if (sys.size() <= full_name_at) sys.resize(full_name_at + 1, ' ');
  if (static_cast<unsigned char>(sys[full_name_at]) <= ' ') sys[full_name_at] = 'A';
  users.resize(std::max<std::size_t>(users.size() / UserRecord::size, 1) * UserRecord::size);
  const std::size_t records = users.size() / UserRecord::size;
  const auto number =
      static_cast<std::uint16_t>(static_cast<std::uint8_t>(sys[user_number_at]) |
                                 static_cast<std::uint8_t>(sys[user_number_at + 1]) << 8);
  const auto user = static_cast<std::uint16_t>(number % records + 1);
  sys[user_number_at] = static_cast<char>(user & 0xff);
  sys[user_number_at + 1] = static_cast<char>(user >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz_support::input_parts(data, size, 2);
  std::string sys(parts[0]), users(parts[1]);
  log_the_caller_in(sys, users);

  fuzz_support::FuzzDoor door;
  door.board().write("PCBOARD.SYS", sys);
  door.board().write("USERS", users);
  kit::session::set_pcboard_dat(&kit::session::PcboardDat::users_file,
                                fuzz_support::FuzzDoor::dos_name("USERS"));

  kit::session::load_pcboard_sys();
  kit::session::load_user_record(
      kit::session::pcboard_sys().image.get(PcboardSysFields::user_number));
  kit::session::time_left();
  kit::session::kbytes_left();
  kit::session::store_user_record();
  kit::session::store_pcboard_sys(false);

  const std::size_t kept =
      std::min(sys.size(), PcboardSysRecord::size + kit::session::pcboard_sys_extension_size);
  if (door.board().read("PCBOARD.SYS").size() != kept) std::abort();
  if (door.board().read("USERS").size() != users.size()) std::abort();
  return 0;
}
