// What volpix tells the sysop: texts on standard output, and the messages that end a run.
#pragma once

#include <string_view>

namespace volpix {

void write_out(std::string_view text);

// Every message follows an empty line and ends the run with exit code 1 (the value returned).
// Beside a message that names a file, the sysop is told the host's side of its failure.
int halt(std::string_view message, std::string_view file = {});

}  // namespace volpix
