// The names of this door run's own files: the work archives, the resource file and the capture
// file of the debug trace. Only the names are fixed here; other modules create or use the files.
#pragma once

#include <string_view>

#include "util/bounded_string.h"

namespace kit::session {

struct ResourceFiles {
  util::Text work_number_text;
  util::BoundedString<50> scratch_archive_name;
  util::BoundedString<50> mail_archive_name;
  util::BoundedString<50> resource_file_name;
  util::BoundedString<50> capture_file_name;
};

const ResourceFiles& resource_files();

void clear_resource_files();

// Needs the user record and PCBOARD.DAT; reads CAPFILE.
void build_resource_names();

}  // namespace kit::session
