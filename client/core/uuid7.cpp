#include "client/core/uuid7.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/core/instant.h"

namespace elvane {

void fillSecureRandom(std::uint8_t* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("elvane: the system's random source cannot be read\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

UuidBytes uuid7Bytes(std::uint64_t unixMillis, const UuidBytes& random) {
  UuidBytes bytes = random;
  for (int i = 0; i < 6; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unixMillis >> (8 * (5 - i)));
  }
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0f));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3f));
  return bytes;
}

std::string formatUuid(const UuidBytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

std::string newUuid7() {
  UuidBytes random;
  fillSecureRandom(random.data(), random.size());
  return formatUuid(uuid7Bytes(static_cast<std::uint64_t>(unixMillisNow()), random));
}

}  // namespace elvane
