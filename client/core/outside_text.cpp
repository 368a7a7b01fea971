#include "client/core/outside_text.h"

namespace elvane {

std::string clipText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

std::string isolateText(std::string_view text) { return "\xE2\x81\xA8" + std::string(text) + "\xE2\x81\xA9"; }

}  // namespace elvane
