// A small tmpfs mounted on a fresh temporary directory for one test, so that a full disk is a
// real one; unmounted when the fixture goes. Mounting needs root: elsewhere mounted() is false
// and the directory is an ordinary one.
#pragma once

#include <cstddef>

#include "tests/support/temp_dir.h"

namespace test_support {

class TmpfsMount : public TempDir {
 public:
  explicit TmpfsMount(std::size_t bytes);
  ~TmpfsMount();

  bool mounted() const { return mounted_; }
  // Takes the room that is left with the file FILLER: afterwards no write needs a new page.
  void fill() const;

 private:
  bool mounted_ = false;
};

}  // namespace test_support
