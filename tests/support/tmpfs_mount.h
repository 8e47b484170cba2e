// A small tmpfs mounted over a test's own directory, so that a full disk is a real one; unmounted
// when the fixture goes, before the directory does. Mounting needs root: elsewhere mounted() is
// false and the directory stays an ordinary one.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

class TmpfsMount {
 public:
  TmpfsMount(std::string directory, std::size_t bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  // Takes the room that is left with the file FILLER: afterwards no write needs a new page.
  void fill() const;

 private:
  std::string directory_;
  bool mounted_ = false;
};

}  // namespace test_support
