/*
 * Mounts a size-limited tmpfs and can fill it until writes fail.
 */
#include "tests/support/tmpfs_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>

namespace test_support {

TmpfsMount::TmpfsMount(std::string directory, std::size_t bytes)
    : directory_(std::move(directory)) {
  std::string options = "size=" + std::to_string(bytes);
  mounted_ = mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH lets the unmount succeed even while files there are still open.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

// Check mounted() first: on an ordinary directory the loop would fill the real disk.
void TmpfsMount::fill() const {
  int fd = open((directory_ + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::array<char, 4096> page{};
  while (write(fd, page.data(), page.size()) > 0) {
  }
  close(fd);
}

}  // namespace test_support
