#include "kit/session/resource_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/session/pcboard_dat.h"
#include "kit/session/user_record.h"
#include "kit/testing/seeding.h"

using kit::session::UserFields;

namespace kit::session {
namespace {

TEST(ResourceFilesTest, NamesOfTheDoorsFiles) {
  struct Case {
    std::uint8_t work_number;
    const char* extension;
    bool multi_node;
    const char* node;
    const char* capfile;  // null: unset
    const char* archive;
    const char* capture;
  } cases[] = {
      {3, ".ZIP", true, "2", nullptr, "3.ZIP", "DEBUG2.OUT"},
      {3, ".zip", false, "2", nullptr, "3.ZIP", "DEBUG.OUT"},
      {12, ".arc", true, "7", "C:\\TRACE.TXT", "12.ARC", "C:\\TRACE.TXT"},
      {0, ".ZIP", true, "4", "", "0.ZIP", "DEBUG4.OUT"},
  };
  for (const Case& c : cases) {
    clear_resource_files();
    clear_pcboard_dat();
    set_pcboard_dat(&PcboardDat::archive_extension, c.extension);
    set_pcboard_dat(&PcboardDat::multi_node, c.multi_node);
    set_pcboard_dat(&PcboardDat::node_number, c.node);
    set_user_field(UserFields::work_file_number, c.work_number);
    // The environment outlasts a case, so each one sets or removes CAPFILE before the names are
    // built. The last argument of setenv lets a new value replace the old one.
    if (c.capfile == nullptr)
      unsetenv("CAPFILE");
    else
      setenv("CAPFILE", c.capfile, 1);
    build_resource_names();
    const ResourceFiles& names = resource_files();
    EXPECT_EQ(names.scratch_archive_name.view(), c.archive);
    EXPECT_EQ(names.mail_archive_name.view(), c.archive);
    EXPECT_EQ(names.resource_file_name.view(), "\\$DOOR.RES");
    EXPECT_EQ(names.capture_file_name.view(), c.capture);
  }
  unsetenv("CAPFILE");
}

}  // namespace
}  // namespace kit::session
