// Brotli decoding of the embedded page assets (and encoding, for tools and tests).
//
//   std::optional<std::string> text = brotliDecompress(bytes, expectedSize);
//   if (!text) { /* corrupt or truncated input */ }
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace elvane::host {

// Decodes a whole Brotli stream. sizeHint (the decoded size when known) only
// saves reallocations. nullopt when the input is corrupt, truncated or
// followed by stray bytes.
std::optional<std::string> brotliDecompress(std::span<const unsigned char> compressed,
                                            std::size_t sizeHint = 0);

// Encodes text at the given quality (0–11).
std::string brotliCompress(std::string_view text, int quality = 11);

}  // namespace elvane::host
