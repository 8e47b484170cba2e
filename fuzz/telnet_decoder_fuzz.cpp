// The telnet decoder on the caller's line, with or without the offer of the CHARSET option: the
// caller's bytes in reads of any size. The door never gets more data bytes than came, and a
// window size is what two bytes can say.
//
// The same bytes split differently need not decode alike: after a command that is not allowed
// inside a subnegotiation, libtelnet's recovery depends on where the read ended.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "platform/serial/telnet_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool charset = input.ConsumeBool();
  const auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint16_t>());
  platform::TelnetLine line(charset);
  std::vector<std::uint8_t> decoded;
  std::vector<std::uint8_t> to_caller;
  line.start(to_caller);
  std::span<const std::uint8_t> rest(bytes);
  while (!rest.empty()) {
    const auto read = input.ConsumeIntegralInRange<std::size_t>(1, rest.size());
    line.decode(rest.first(read), decoded, to_caller);
    rest = rest.subspan(read);
  }
  if (decoded.size() > bytes.size()) std::abort();
  if (const auto window = line.window_size()) {
    if (window->columns < 0 || window->columns > 0xffff || window->rows < 0 ||
        window->rows > 0xffff)
      std::abort();
  }
  return 0;
}
