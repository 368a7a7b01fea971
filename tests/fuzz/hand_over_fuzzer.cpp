// Fuzz target: any bytes as the hand-over message a second launch sends over
// the single-instance socket, split by decodeHandOver. It may not crash, and a
// message that is well formed (made by encodeHandOver from what it decoded)
// must decode to the same directory and arguments again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using elvane::host::decodeHandOver;
  using elvane::host::encodeHandOver;
  using elvane::host::HandOver;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const HandOver first = decodeHandOver(message);
  // A directory holding "\0\0" cannot be sent; any other decoding survives the trip.
  if (first.workingDirectory.find(std::string_view("\0\0", 2)) != std::string_view::npos) return 0;
  if (!first.workingDirectory.empty() && first.workingDirectory.back() == '\0') return 0;
  const HandOver again = decodeHandOver(encodeHandOver(first));
  if (again.workingDirectory != first.workingDirectory || again.arguments != first.arguments) {
    std::fprintf(stderr, "a hand-over message does not decode to what was encoded\n");
    std::abort();
  }
  return 0;
}
