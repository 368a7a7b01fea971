// AssetCatalog: answers the page's requests from the assets inside the program.
//
// A path that names an asset gets that asset, decompressed; every other path
// inside the page's origin gets the entry document "/index.html", so the page
// sees exactly its two paths plus the fallback.
//
//   AssetCatalog catalog = AssetCatalog::embedded();
//   AssetCatalog::Response r = catalog.serve("/assets/runtime.js");
//   // r.contentType == "text/javascript; charset=utf-8", r.body == the script
//
// A development build may read the assets from a directory laid out like the
// origin (index.html, assets/runtime.js, assets/theme.css, …) instead, so the
// runtime and the style sheet change without a rebuild: fromDirectory(dir).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/embedded_assets.h"

namespace elvane::host {

class AssetCatalog {
 public:
  struct Response {
    std::string path;  // the asset actually served ("/index.html" for the fallback)
    std::string contentType;
    std::string body;
  };

  explicit AssetCatalog(std::span<const EmbeddedAsset> assets);

  // The assets compiled into this program.
  static AssetCatalog embedded();
  // Assets read from a directory at each request; falls back to the embedded
  // copy of a file the directory lacks.
  static AssetCatalog fromDirectory(std::string directory);

  // Looks the request path up (query and fragment ignored). nullopt only when
  // even the entry document is missing or corrupt.
  std::optional<Response> serve(std::string_view requestPath) const;

  // The embedded entry of exactly this path, or nullptr.
  const EmbeddedAsset* find(std::string_view path) const;

  // The decompressed bytes of one exact path, without fallback.
  std::optional<std::string> read(std::string_view path) const;

 private:
  std::optional<Response> readFromDirectory(std::string_view path) const;

  std::span<const EmbeddedAsset> assets_;
  std::string directory_;
};

// The path part of a request ("/a/b?x#y" -> "/a/b"); "" and "/" mean the entry document.
std::string_view requestPathOnly(std::string_view requestPath);

// The content type the catalog uses for a file name's extension.
std::string_view contentTypeForPath(std::string_view path);

}  // namespace elvane::host
