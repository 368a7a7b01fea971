/*
 * Answers page requests from the compiled-in assets, or first from a directory when one is set.
 * serve strips the query, tries the directory, then the embedded table, and finally goes through
 * the same two sources for the entry document. The directory is read again on each request, so
 * edited files show up at the next load.
 */
#include "host/asset_catalog.h"

#include <fstream>
#include <sstream>

#include "host/brotli_codec.h"

namespace elvane::host {

namespace {

constexpr std::string_view kEntryDocument = "/index.html";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A path that stays inside the asset directory: absolute, without "." or ".."
// segments, without backslashes or NUL.
bool isPlainPath(std::string_view path) {
  // An empty segment passes, so "/a//b" is accepted, while "/a/../b" is refused at its second
  // segment.
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

// The result is a view into the argument and lives no longer than the text behind it.
std::string_view requestPathOnly(std::string_view requestPath) {
  std::size_t cut = requestPath.find_first_of("?#");
  if (cut != std::string_view::npos) requestPath = requestPath.substr(0, cut);
  return requestPath;
}

// The match is case-sensitive, so "/A.PNG" gets the generic binary type.
std::string_view contentTypeForPath(std::string_view path) {
  if (endsWith(path, ".html")) return "text/html; charset=utf-8";
  if (endsWith(path, ".js") || endsWith(path, ".mjs")) return "text/javascript; charset=utf-8";
  if (endsWith(path, ".css")) return "text/css; charset=utf-8";
  if (endsWith(path, ".png")) return "image/png";
  if (endsWith(path, ".svg")) return "image/svg+xml";
  if (endsWith(path, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

AssetCatalog::AssetCatalog(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

AssetCatalog AssetCatalog::embedded() {
  return AssetCatalog(std::span<const EmbeddedAsset>(kEmbeddedAssets, kEmbeddedAssetCount));
}

AssetCatalog AssetCatalog::fromDirectory(std::string directory) {
  // Starting from the embedded catalog keeps the compiled-in table as the fallback. Trailing
  // slashes go because request paths bring their own: "dist/" and "/index.html" join as
  // "dist/index.html". An empty name leaves the directory lookup off.
  AssetCatalog catalog = embedded();
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  catalog.directory_ = std::move(directory);
  return catalog;
}

// The pointer leads into the asset table, not into the catalog, so it stays valid when the catalog
// is copied or destroyed.
const EmbeddedAsset* AssetCatalog::find(std::string_view path) const {
  for (const EmbeddedAsset& asset : assets_) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

// Ignores the directory, so even a development catalog gives the embedded bytes here. An unknown
// path and data that fails to decompress both give nullopt.
std::optional<std::string> AssetCatalog::read(std::string_view path) const {
  const EmbeddedAsset* asset = find(path);
  if (!asset) return std::nullopt;
  return brotliDecompress(std::span<const unsigned char>(asset->compressed, asset->compressedSize),
                          asset->size);
}

std::optional<AssetCatalog::Response> AssetCatalog::readFromDirectory(std::string_view path) const {
  // The path is about to be appended to directory_ as it stands, so this check has to come before
  // the file is opened.
  if (!isPlainPath(path)) return std::nullopt;
  std::optional<std::string> body = readFile(directory_ + std::string(path));
  if (!body) return std::nullopt;
  return Response{std::string(path), std::string(contentTypeForPath(path)), std::move(*body)};
}

std::optional<AssetCatalog::Response> AssetCatalog::serve(std::string_view requestPath) const {
  std::string_view path = requestPathOnly(requestPath);
  if (path.empty() || path == "/") path = kEntryDocument;

  if (!directory_.empty()) {
    if (auto response = readFromDirectory(path)) return response;
  }
  if (const EmbeddedAsset* asset = find(path)) {
    // If decompression fails, control falls through to the entry document instead of ending the
    // request.
    if (auto body = read(path)) return Response{asset->path, asset->contentType, std::move(*body)};
  }

  // Any other path inside the origin gets the entry document.
  if (!directory_.empty()) {
    if (auto response = readFromDirectory(kEntryDocument)) return response;
  }
  const EmbeddedAsset* entry = find(kEntryDocument);
  if (!entry) return std::nullopt;
  std::optional<std::string> body = read(kEntryDocument);
  if (!body) return std::nullopt;
  return Response{entry->path, entry->contentType, std::move(*body)};
}

}  // namespace elvane::host
