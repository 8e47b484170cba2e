// What a peer sends to a door's console socket: frames in reads of any size, and the payloads
// the door reads from them. No frame holds more than came, the bytes of the frames and what is
// still pending add up to the input, and a payload that parses says again what it said.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "platform/console/attach_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  FuzzedDataProvider input(data, size);
  const std::string bytes = input.ConsumeRandomLengthString(1 << 17);
  AttachFrameReader reader;
  std::size_t taken = 0;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const auto read = input.ConsumeIntegralInRange<std::size_t>(1, rest.size());
    reader.add(rest.substr(0, read));
    rest.remove_prefix(read);
    AttachFrame type{};
    std::string payload;
    while (reader.next(type, payload)) {
      taken += attach_frame_header + payload.size();
      if (taken > bytes.size() || payload.size() > attach_max_payload) std::abort();
      if (const auto hello = parse_attach_hello(payload)) {
        if (attach_hello_frame(*hello).substr(attach_frame_header) != payload) std::abort();
      }
      if (const auto size = parse_attach_size(payload)) {
        if (attach_size_frame(size->columns, size->rows).substr(attach_frame_header) != payload)
          std::abort();
      }
      if (const auto about = parse_attach_about(payload)) {
        if (about->node.find('\0') != std::string::npos ||
            about->caller.find('\0') != std::string::npos)
          std::abort();
      }
    }
  }
  if (bytes.size() - taken >= attach_frame_header + attach_max_payload) std::abort();
  return 0;
}
