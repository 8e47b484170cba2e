// Programs run on a clock of the test's choosing, by the faketime wrapper as a board's batch file
// would run them.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The command line (the program to execute first) that runs the command under faketime with the
// clock given in its -f form, e.g. "@2026-01-01 10:30:00 x30": from 10:30 on, 30 times as fast.
// The wrapper names the clock it shares with the program after its own process id, creates it
// exclusively and leaves it behind when it is killed; a later wrapper that gets the same id would
// refuse to start ("sem_open: File exists"). What a dead wrapper left under the id is removed
// first, and the wrapper keeps the id it is started with.
std::vector<std::string> faketime_command(const std::string& clock,
                                          const std::vector<std::string>& command);

}  // namespace test_support
