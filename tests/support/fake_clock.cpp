#include "tests/support/fake_clock.h"

namespace test_support {

std::vector<std::string> faketime_command(const std::string& clock,
                                          const std::vector<std::string>& command) {
  // $$ is the shell's process id, which exec hands on to the wrapper.
  std::vector<std::string> line{"/bin/sh", "-c",
                                "rm -f /dev/shm/sem.faketime_sem_$$ /dev/shm/faketime_shm_$$; "
                                "exec /usr/bin/faketime -f \"$0\" \"$@\"",
                                clock};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

}  // namespace test_support
