// The sysop's keyboard: terminal bytes to key words. However the terminal's bytes are split
// into reads, and however few keys the BIOS buffer has room for, the same keys come out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "platform/console/keyboard.h"

namespace {

// Feeds the bytes in reads of the given sizes, as the console does: no more bytes than keys
// there is room for. The held rest is flushed at the end, as when no more bytes come.
std::vector<std::uint16_t> decode(std::string_view bytes, FuzzedDataProvider* read_sizes) {
  platform::KeyDecoder decoder;
  std::vector<std::uint16_t> keys;
  std::array<std::uint16_t, platform::keyboard_buffer_keys> out{};
  auto take = [&](int count) { keys.insert(keys.end(), out.begin(), out.begin() + count); };
  while (!bytes.empty()) {
    std::size_t room =
        read_sizes ? read_sizes->ConsumeIntegralInRange<std::size_t>(1, out.size()) : out.size();
    std::size_t size = std::min(room, bytes.size());
    take(decoder.feed(bytes.substr(0, size), std::span(out).first(room)));
    bytes.remove_prefix(size);
  }
  while (decoder.holding()) take(decoder.flush(out));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string bytes = input.ConsumeRandomLengthString(256);
  if (decode(bytes, &input) != decode(bytes, nullptr)) std::abort();
  return 0;
}
