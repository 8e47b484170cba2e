/*
 * Writes values straight into the session records that the session modules hand out as read-only
 * references. Each setter fetches the record through its module's accessor, takes the const off
 * with writable and assigns one member, named by a pointer to member or a field descriptor, so
 * later reads through that accessor see the new value. No copy is kept and nothing is undone, so a
 * value stays until something else overwrites it. The templates are defined here and not in the
 * header, so callers can use only the types instantiated below.
 */
#include "kit/testing/seeding.h"

#include <cstdio>
#include <cstdlib>

namespace kit::session {
namespace {

// Each record is a module's own object, not a constant, which its module hands out read-only so
// that the door changes it only through the module's calls; seeding writes it in place.
template <typename Record>
Record& writable(const Record& record) {
  // Casting const away is defined behaviour here only because the object behind the reference is
  // not itself declared const; a record turned into a true constant would make every write through
  // this undefined.
  return const_cast<Record&>(record);
}

}  // namespace

template <std::size_t N>
void set_environment(util::BoundedString<N> DoorEnvironment::*setting, std::string_view text) {
  writable(door_environment()).*setting = text;
}
// One line for each text length in use: a setting of another length compiles against the header
// but fails to link until its instantiation is added here.
template void set_environment(util::BoundedString<20> DoorEnvironment::*, std::string_view);
template void set_environment(util::BoundedString<50> DoorEnvironment::*, std::string_view);
template void set_environment(util::Text DoorEnvironment::*, std::string_view);

void set_environment(char DoorEnvironment::*setting, char value) {
  writable(door_environment()).*setting = value;
}

void set_environment(bool DoorEnvironment::*setting, bool value) {
  writable(door_environment()).*setting = value;
}

// Numbers start at 1, so 1 writes parameters[0]. Zero is not allowed: the unsigned subtraction
// would wrap to the largest index.
void set_parameter(std::size_t number, std::string_view value) {
  writable(door_environment()).parameters[number - 1] = value;
}

template <util::FieldKind Kind>
void set_caller_field(util::Field<PcboardSysFields, Kind> field, util::FieldValue<Kind> value) {
  writable(pcboard_sys()).image.set(field, value);
}
template void set_caller_field(PcboardSysFields::Text, std::string_view);
template void set_caller_field(PcboardSysFields::Char, char);
template void set_caller_field(PcboardSysFields::Byte, std::uint8_t);
template void set_caller_field(PcboardSysFields::Word, std::uint16_t);
template void set_caller_field(PcboardSysFields::SignedWord, std::int16_t);

// Replaces only the image; the values derived from it in the same state keep what they held and
// have to be set separately.
void set_caller_image(const PcboardSysRecord& image) {
  writable(pcboard_sys()).image = image;
}

// Value is deduced from the member pointer alone. The type_identity_t keeps the second argument
// out of deduction, so a plain 5 converts to std::uint16_t instead of clashing with it as an int.
template <typename Value>
void set_pcboard_sys(Value PcboardSysState::*value, std::type_identity_t<Value> to) {
  // The comparison below compiles only for a pointer to a bool member, so the other instantiations
  // must drop it at compile time.
  if constexpr (std::is_same_v<Value, bool>) {
    if (value == &PcboardSysState::graphics_mode) {
      std::fputs("set_pcboard_sys: the graphics mode is set by set_graphics_mode\n", stderr);
      std::abort();
    }
  }
  writable(pcboard_sys()).*value = to;
}
template void set_pcboard_sys(bool PcboardSysState::*, bool);
template void set_pcboard_sys(std::uint16_t PcboardSysState::*, std::uint16_t);
template void set_pcboard_sys(util::BoundedString<4> PcboardSysState::*, util::BoundedString<4>);
template void set_pcboard_sys(util::BoundedString<8> PcboardSysState::*, util::BoundedString<8>);
template void set_pcboard_sys(util::BoundedString<20> PcboardSysState::*, util::BoundedString<20>);
template void set_pcboard_sys(util::BoundedString<30> PcboardSysState::*, util::BoundedString<30>);

void set_pcboard_dat(util::SavedText PcboardDat::*setting, std::string_view text) {
  util::savestr(writable(pcboard_dat()).*setting, text);
}

template <std::size_t N>
void set_pcboard_dat(util::BoundedString<N> PcboardDat::*setting, std::string_view text) {
  writable(pcboard_dat()).*setting = text;
}
template void set_pcboard_dat(util::BoundedString<4> PcboardDat::*, std::string_view);
template void set_pcboard_dat(util::BoundedString<7> PcboardDat::*, std::string_view);
template void set_pcboard_dat(util::BoundedString<12> PcboardDat::*, std::string_view);

void set_pcboard_dat(bool PcboardDat::*setting, bool value) {
  writable(pcboard_dat()).*setting = value;
}

void set_pcboard_dat(std::int16_t PcboardDat::*setting, std::int16_t value) {
  writable(pcboard_dat()).*setting = value;
}

void set_function_key(std::size_t number, std::string_view text) {
  util::savestr(writable(pcboard_dat()).function_keys[number - 1], text);
}

template <util::FieldKind Kind>
void set_user_field(util::Field<UserFields, Kind> field, util::FieldValue<Kind> value) {
  writable(user_record()).set(field, value);
}
template void set_user_field(UserFields::Text, std::string_view);
template void set_user_field(UserFields::Char, char);
template void set_user_field(UserFields::Byte, std::uint8_t);
template void set_user_field(UserFields::Word, std::uint16_t);
template void set_user_field(UserFields::SignedWord, std::int16_t);
template void set_user_field(UserFields::MbfDouble, std::span<const std::uint8_t, 8>);

void set_resource_name(util::BoundedString<50> ResourceFiles::*name, std::string_view text) {
  writable(resource_files()).*name = text;
}

}  // namespace kit::session
