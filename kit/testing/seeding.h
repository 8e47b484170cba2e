// Seeding the session records: tests, fuzz targets and benchmarks set one value of a record as a
// session would hold it, without the file it comes from. The door itself changes these records
// only through the named calls of their own modules; only the library kit_testing holds these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "kit/session/door_environment.h"
#include "kit/session/pcboard_dat.h"
#include "kit/session/pcboard_sys.h"
#include "kit/session/resource_files.h"
#include "kit/session/user_record.h"
#include "util/bounded_string.h"
#include "util/fixed_record.h"
#include "util/saved_text.h"

namespace kit::session {

// One setting of the door environment, for instance set_environment(&DoorEnvironment::run_mode,
// 'K'); a text is cut to the setting's length.
template <std::size_t N>
void set_environment(util::BoundedString<N> DoorEnvironment::*setting, std::string_view text);
void set_environment(char DoorEnvironment::*setting, char value);
void set_environment(bool DoorEnvironment::*setting, bool value);
// The command line's parameter of that number (from 1), one the command line has.
void set_parameter(std::size_t number, std::string_view value);

// One field of the caller's image, for instance set_caller_field(PcboardSysFields::minutes_allowed,
// 60).
template <util::FieldKind Kind>
void set_caller_field(util::Field<PcboardSysFields, Kind> field, util::FieldValue<Kind> value);
// The image whole.
void set_caller_image(const PcboardSysRecord& image);
// One derived value, for instance set_pcboard_sys(&PcboardSysState::local_caller, false); a text
// is cut to the value's length. The graphics mode is not one of them: set_graphics_mode keeps the
// image's byte in step with it, as the door does.
template <typename Value>
void set_pcboard_sys(Value PcboardSysState::*value, std::type_identity_t<Value> to);

// One setting of PCBOARD.DAT, for instance set_pcboard_dat(&PcboardDat::users_file, path); a text
// is cut to the setting's length.
void set_pcboard_dat(util::SavedText PcboardDat::*setting, std::string_view text);
template <std::size_t N>
void set_pcboard_dat(util::BoundedString<N> PcboardDat::*setting, std::string_view text);
void set_pcboard_dat(bool PcboardDat::*setting, bool value);
void set_pcboard_dat(std::int16_t PcboardDat::*setting, std::int16_t value);
// The text of function key F<number> (from 1).
void set_function_key(std::size_t number, std::string_view text);

// One field of the caller's user record, for instance set_user_field(UserFields::page_length, 23).
template <util::FieldKind Kind>
void set_user_field(util::Field<UserFields, Kind> field, util::FieldValue<Kind> value);

// One of the door's file names, for instance set_resource_name(&ResourceFiles::capture_file_name,
// path) for a debug trace; a text is cut to the name's length.
void set_resource_name(util::BoundedString<50> ResourceFiles::*name, std::string_view text);

}  // namespace kit::session
