/*
 * Works out the names of the run's own files once and keeps them in one static object; it opens
 * and creates nothing.
 */
#include "kit/session/resource_files.h"

#include <cstdlib>

#include "kit/session/pcboard_dat.h"
#include "kit/session/user_record.h"
#include "util/file_names.h"
#include "util/text.h"

namespace kit::session {
namespace {

ResourceFiles& state() {
  static ResourceFiles names;
  return names;
}

}  // namespace

void clear_resource_files() {
  state() = ResourceFiles{};
}

void build_resource_names() {
  ResourceFiles& names = state();
  const PcboardDat& dat = pcboard_dat();
  names.work_number_text = util::int_text(user_record().get(UserFields::work_file_number));
  // The extension brings its own dot, so the number and the extension are joined as they are.
  names.scratch_archive_name = util::path_concat("", names.work_number_text, dat.archive_extension);
  names.mail_archive_name = util::path_concat("", names.work_number_text, dat.archive_extension);
  names.resource_file_name = util::path_join("", "$DOOR.RES");

  const char* capture = std::getenv("CAPFILE");
  names.capture_file_name = capture == nullptr ? "" : capture;
  // An unset CAPFILE and an empty one both lead here. Node 2 of a multi-node board gets
  // DEBUG2.OUT, a single-node board DEBUG.OUT.
  if (names.capture_file_name.empty()) {
    names.capture_file_name = "DEBUG";
    if (dat.multi_node) names.capture_file_name += dat.node_number.view();
    names.capture_file_name += ".OUT";
  }
}

const ResourceFiles& resource_files() {
  return state();
}

}  // namespace kit::session
