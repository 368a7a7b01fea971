// The page assets compiled into the program, Brotli-compressed.
//
// The table is generated at build time (embed_assets.cmake) from the entry
// document, the bundled runtime script, the theme's style sheet and the icons.
// AssetCatalog (asset_catalog.h) looks paths up in it and decompresses.
#pragma once

#include <cstddef>

namespace elvane::host {

struct EmbeddedAsset {
  const char* path;         // "/index.html", "/assets/runtime.js", …
  const char* contentType;  // "text/html; charset=utf-8", …
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t size;  // decompressed
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

}  // namespace elvane::host
