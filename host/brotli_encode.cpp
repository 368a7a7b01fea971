// The encoder apart from the decoder: the program only decodes, so it does
// not load libbrotlienc (tools and tests link this too).
#include "host/brotli_codec.h"

#include <brotli/encode.h>

namespace elvane::host {

std::string brotliCompress(std::string_view text, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  if (size == 0) size = text.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace elvane::host
