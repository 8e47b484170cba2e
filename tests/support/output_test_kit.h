// A local door session for tests of the output path, the macros, the display files and the caller
// log, with the sysop's printer captured in a file: with the printer echo on, everything
// send_text sends can be read back in the order it was sent.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/local_door.h"

namespace test_support {

class OutputTestKit : public LocalDoor {
 public:
  OutputTestKit();
  ~OutputTestKit();

  // Turns the printer echo on: from now on every text sent is appended to the printer file.
  void capture_output();
  std::string printed() const { return board().read("printer.out"); }
  void clear_printed() const { board().write("printer.out", ""); }

  // Keys typed on the sysop's keyboard, one after the other.
  void press_keys(std::string_view keys);
};

}  // namespace test_support
