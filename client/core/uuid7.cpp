/*
 * Makes an id in three steps: newUuid7() draws 16 random bytes, uuid7Bytes() lays the time and the
 * fixed bits over them, and formatUuid() turns the result into text.
 */
#include "client/core/uuid7.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/core/instant.h"

namespace elvane {

// getentropy() reads the kernel's CSPRNG (Linux and macOS alike), at most 256
// bytes per call.
void fillSecureRandom(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    std::size_t piece = size < 256 ? size : 256;
    if (getentropy(out, piece) != 0) {
      // A signal interrupted the call; out and size have not moved, so the same piece is asked for
      // again.
      if (errno == EINTR) continue;
      std::fputs("elvane: the system's random source cannot be read\n", stderr);
      std::abort();
    }
    out += piece;
    size -= piece;
  }
}

UuidBytes uuid7Bytes(std::uint64_t unixMillis, const UuidBytes& random) {
  UuidBytes bytes = random;
  for (int i = 0; i < 6; ++i) {
    // Byte 0 takes bits 47 to 40 and byte 5 the lowest eight; anything above 48 bits is dropped.
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unixMillis >> (8 * (5 - i)));
  }
  // Only the high half is replaced, so 0xab becomes 0x7b.
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0f));
  // The top two bits become 10 and six random bits stay, so 0xff becomes 0xbf.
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
