// What a UTF-8 caller's terminal sends, in reads of any size, through the UTF-8 decoder and the
// cursor probe. Where the reads end changes nothing: the same bytes in one read give the same keys.
// The door never gets more keys than bytes came, and any CP437 text sent as UTF-8 comes back as it
// was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "platform/serial/cursor_probe.h"
#include "platform/serial/line_charset.h"

namespace {

template <typename Take>
std::vector<std::uint8_t> in_reads(std::span<const std::uint8_t> bytes, FuzzedDataProvider* reads,
                                   Take take) {
  std::vector<std::uint8_t> out;
  while (!bytes.empty()) {
    const std::size_t read =
        reads ? reads->ConsumeIntegralInRange<std::size_t>(1, bytes.size()) : bytes.size();
    take(bytes.first(read), out);
    bytes = bytes.subspan(read);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint16_t>());

  platform::Utf8Decoder split, whole;
  const auto keys = in_reads(bytes, &input, [&](auto read, auto& out) { split.decode(read, out); });
  const auto once =
      in_reads(bytes, nullptr, [&](auto read, auto& out) { whole.decode(read, out); });
  if (keys != once || keys.size() > bytes.size()) std::abort();

  platform::CursorProbe probe_split, probe_whole;
  auto probe_keys =
      in_reads(bytes, &input, [&](auto read, auto& out) { probe_split.take(read, out); });
  auto probe_once =
      in_reads(bytes, nullptr, [&](auto read, auto& out) { probe_whole.take(read, out); });
  probe_split.finish(probe_keys);
  probe_whole.finish(probe_once);
  if (probe_keys != probe_once || probe_keys.size() > bytes.size() ||
      probe_split.charset() != probe_whole.charset() || probe_split.erase() != probe_whole.erase())
    std::abort();

  std::vector<std::uint8_t> utf8;
  platform::encode_utf8(bytes, utf8);
  std::vector<std::uint8_t> back;
  platform::Utf8Decoder decoder;
  decoder.decode(utf8, back);
  if (back != bytes) std::abort();
  return 0;
}
