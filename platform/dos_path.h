// DOS names on the host. A name may be a host path (/srv/bbs/USERNET.DAT) or a DOS path
// (C:\PCB\USERS, \PCB\MAIN\USERNET.DAT, DOORID.DAT); backslashes and slashes both separate.
// TESDRIVES maps drive letters to host directories ("C=/srv/pcb,D=/mnt/files"); C: is / unless
// given. A leading slash is a host absolute path, a leading backslash the root of the current
// drive; other names are relative to the process's directory (or to their drive's root when the
// process's directory lies outside that drive). Every component is looked up without regard to
// ASCII case, an exact match first; a component that does not exist keeps the name as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct HostPath {
  std::string path;             // host path; empty when the drive is not mapped
  bool directory_found = true;  // every component before the last one exists as a directory
};

// Two names are the same DOS name: equal when ASCII letters are folded to one case.
bool same_dos_name(std::string_view a, std::string_view b);

// Re-reads TESDRIVES (the mapping is read once, on first use).
void dos_path_init();

// The host path for a DOS or host name; a name stops at its first NUL. "." and ".." are resolved
// inside the drive, as DOS does: ".." at a root stays at the root.
HostPath map_dos_path(std::string_view name);

// The name as DOS spells it once resolved: drive and leading separator as given, backslashes
// between components, doubled separators and "." gone, ".." taking the component before it
// (at a root it goes; a relative name keeps those that climb above it).
std::string normal_dos_name(std::string_view name);

// Host directory of drive 1 = A:, 2 = B:, ...; empty when the drive is not mapped.
std::string_view drive_root(std::uint8_t drive);

// The drive (1 = A:) whose directory holds the host directory, the deepest one when several do;
// 0 when none does. `rest` receives the part below the drive's directory, without a leading '/'.
std::uint8_t drive_of_host_directory(std::string_view host_directory, std::string* rest);

}  // namespace platform
