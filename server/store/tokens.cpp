/*
 * Draws random bytes from the kernel for API tokens and UUIDs, and turns a token into the hex
 * digest that is kept in its place. Both generators go through fillRandom, which either fills the
 * whole buffer or ends the process, so they have no failure to report. A presented token is
 * checked by hashing it with tokenDigest and passing both digests to digestsEqual.
 */
#include "server/store/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace elvane::server {

void fillRandom(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled.
    ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::string makeApiToken() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 43;  // about 256 bits from a 62-letter alphabet
  std::string token(kTokenPrefix);
  while (token.size() < kTokenPrefix.size() + kLength) {
    // About 62 of 64 bytes survive the rejection below, so one batch nearly always covers the 43
    // letters.
    unsigned char bytes[64];
    fillRandom(bytes, sizeof bytes);
    for (unsigned char b : bytes) {
      if (b >= 248) continue;  // 248 = 4 * 62: rejecting the rest keeps every letter equally likely
      token.push_back(kAlphabet[b % 62]);
      if (token.size() == kTokenPrefix.size() + kLength) break;
    }
  }
  return token;
}

std::string tokenDigest(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

bool digestsEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes a single length for both sides, so unequal sizes must be turned away
  // first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string newUuid7(long long nowMillis) {
  unsigned char b[16];
  fillRandom(b, sizeof b);
  auto ms = static_cast<std::uint64_t>(nowMillis);
  // The low 48 bits of the time go in front, highest byte first, so the text sorts by millisecond;
  // ids from the same millisecond fall in random order.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0f));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3f));
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace elvane::server
