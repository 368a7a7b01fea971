/*
 * Feeds a Brotli buffer through a 16 KiB stack chunk into a growing string, and gives a result
 * only when the stream ends exactly where the input does.
 */
#include "host/brotli_codec.h"

#include <brotli/decode.h>

#include <memory>

namespace elvane::host {

std::optional<std::string> brotliDecompress(std::span<const unsigned char> compressed, std::size_t sizeHint) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out;
  out.reserve(sizeHint);
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  for (;;) {
    std::uint8_t chunk[16384];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof(chunk);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // available_out is the room the decoder left unused: with 384 bytes left, 16384 - 384 = 16000
    // bytes are appended.
    out.append(reinterpret_cast<const char*>(chunk), sizeof(chunk) - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // The whole input was passed in at the start, so a full chunk is the only reason to go round
    // again.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or the input ended before the stream did.
    return std::nullopt;
  }
}

}  // namespace elvane::host
