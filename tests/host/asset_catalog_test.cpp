/*
 * Checks the Brotli codec on its own, then the asset catalog that unpacks its results to answer
 * page requests. The catalog tests run over three sources: assets packed in memory by a fixture, a
 * temporary folder on disk, and the assets built into the program. A request that names no
 * readable asset is expected to get the entry document, so most tests tell success from fallback
 * by the path or body of the answer.
 */
#include "host/asset_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "host/brotli_codec.h"

namespace elvane::host {
namespace {

// The span borrows the string's memory, so the string must outlive every use of the result.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(BrotliTest, RoundTripsTextOfEverySize) {
  // The lengths are 0, 6, 200000 and 14 bytes, the last with two-, three- and four-byte UTF-8
  // characters. Even the empty text must pack to a non-empty stream.
  for (std::string text : {std::string(), std::string("Elvane"), std::string(200000, 'x'),
                           std::string("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x85")}) {
    std::string packed = brotliCompress(text);
    ASSERT_FALSE(packed.empty()) << text.size();
    std::optional<std::string> unpacked = brotliDecompress(bytes(packed), text.size());
    ASSERT_TRUE(unpacked) << text.size();
    EXPECT_EQ(*unpacked, text);
  }
}

TEST(BrotliTest, RefusesDamagedInput) {
  std::string packed = brotliCompress(std::string(5000, 'a') + "the end");
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"truncated", packed.substr(0, packed.size() / 2)},
      {"trailing bytes", packed + "junk"},
      {"not brotli", "\xff\xff\xff\xff this is not a brotli stream"},
  };
  // No expected size is passed here, so the refusal has to come from the stream itself.
  for (const Case& c : cases) EXPECT_FALSE(brotliDecompress(bytes(c.input))) << c.name;
}

// GoogleTest builds a new fixture for each test, so a test may alter assets_ without affecting the
// others.
class FakeAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "text/html; charset=utf-8", "<!doctype html><title>Elvane</title>");
    add("/assets/runtime.js", "text/javascript; charset=utf-8", "console.log('runtime');");
  }
  void add(const char* path, const char* type, std::string body) {
    // Each packed string has its own heap object because assets_ keeps raw pointers into it. Held
    // directly in the vector, a short string could move its inline bytes when the vector grows and
    // leave those pointers dangling.
    bodies_.push_back(std::make_unique<std::string>(brotliCompress(body)));
    const std::string& packed = *bodies_.back();
    assets_.push_back(EmbeddedAsset{path, type, reinterpret_cast<const unsigned char*>(packed.data()),
                                    packed.size(), body.size()});
  }
  // Built from assets_ at the time of the call, so changes to the list must come first.
  AssetCatalog catalog() const { return AssetCatalog(assets_); }

  std::vector<std::unique_ptr<std::string>> bodies_;
  std::vector<EmbeddedAsset> assets_;
};

TEST_F(FakeAssets, ServesAssetsAndFallsBackToTheEntryDocument) {
  struct Case {
    const char* request;
    const char* servedPath;
    const char* contentType;
  } cases[] = {
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/runtime.js", "/assets/runtime.js", "text/javascript; charset=utf-8"},
      {"/assets/runtime.js?v=2#x", "/assets/runtime.js", "text/javascript; charset=utf-8"},
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/agenda/today", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.css", "/index.html", "text/html; charset=utf-8"},
      {"/assets/../index.html", "/index.html", "text/html; charset=utf-8"},
  };
  AssetCatalog assets = catalog();
  for (const Case& c : cases) {
    auto response = assets.serve(c.request);
    ASSERT_TRUE(response) << c.request;
    EXPECT_EQ(response->path, c.servedPath) << c.request;
    EXPECT_EQ(response->contentType, c.contentType) << c.request;
  }
  EXPECT_EQ(assets.serve("/nothing")->body, "<!doctype html><title>Elvane</title>");
  EXPECT_EQ(assets.serve("/assets/runtime.js")->body, "console.log('runtime');");
}

TEST_F(FakeAssets, ADamagedAssetIsNotServedAsItself) {
  static const unsigned char garbage[] = {0xff, 0x00, 0x13};
  // Index 1 is the script, since SetUp adds the entry document first. The three bytes claim to
  // unpack to 10.
  assets_[1] = EmbeddedAsset{"/assets/runtime.js", "text/javascript", garbage, sizeof(garbage), 10};
  auto response = catalog().serve("/assets/runtime.js");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->path, "/index.html");
}

TEST_F(FakeAssets, ADirectoryOverridesTheEmbeddedCopiesInsideItsFolderOnly) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("elvane-assets-test-" + std::to_string(::getpid()));
  fs::create_directories(dir / "assets");
  // The unnamed stream closes at the end of the statement, so the file is fully written before the
  // catalog reads it.
  std::ofstream(dir / "assets" / "theme.css") << "body{}";
  std::ofstream(dir / "index.html") << "<p>from disk</p>";

  AssetCatalog onDisk = AssetCatalog::fromDirectory(dir.string());
  EXPECT_EQ(onDisk.serve("/assets/theme.css")->body, "body{}");
  EXPECT_EQ(onDisk.serve("/assets/theme.css")->contentType, "text/css; charset=utf-8");
  EXPECT_EQ(onDisk.serve("/elsewhere")->body, "<p>from disk</p>");
  // Paths that climb out of the folder never reach the file system.
  EXPECT_EQ(onDisk.serve("/../etc/passwd")->body, "<p>from disk</p>");
  // %2e%2e is the percent-encoded form of "..".
  EXPECT_EQ(onDisk.serve("/assets/%2e%2e/secret")->path, "/index.html");
  fs::remove_all(dir);
}

TEST(EmbeddedAssetsTest, TheProgramCarriesItsPageAndIcons) {
  AssetCatalog assets = AssetCatalog::embedded();
  for (const char* path : {"/index.html", "/assets/runtime.js", "/assets/icon-32.png", "/assets/icon-128.png",
                           "/assets/icon-128@2x.png"}) {
    const EmbeddedAsset* asset = assets.find(path);
    ASSERT_NE(asset, nullptr) << path;
    auto body = assets.read(path);
    ASSERT_TRUE(body) << path;
    EXPECT_EQ(body->size(), asset->size) << path;
    // PNG data is already compressed, so Brotli may not make it smaller; only the unpacked size is
    // checked for icons.
    if (std::string_view(path).ends_with(".png")) continue;
    EXPECT_LT(asset->compressedSize, asset->size) << path << " is stored compressed";
  }
  std::string index = *assets.read("/index.html");
  EXPECT_NE(index.find("<title>Elvane</title>"), std::string::npos);
  EXPECT_NE(index.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(index.find("width=device-width, initial-scale=1"), std::string::npos);
  EXPECT_NE(index.find("<script type=\"module\" src=\"/assets/runtime.js\"></script>"), std::string::npos);
  EXPECT_NE(index.find("<meta charset=\"UTF-8\">"), std::string::npos);
  std::size_t scripts = 0;
  // Closing tags are not counted, because "</script" has a slash after the bracket.
  for (std::size_t at = index.find("<script"); at != std::string::npos; at = index.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 1u) << "the entry document refers to one script and holds none of its own";
  // morphdom is bundled in; nothing is fetched at run time.
  std::string runtime = *assets.read("/assets/runtime.js");
  EXPECT_NE(runtime.find("morphdomFactory"), std::string::npos);
  // The trailing space limits the match to import statements, but the words would also count
  // inside a string or comment.
  EXPECT_EQ(runtime.find("import "), std::string::npos);
}

}  // namespace
}  // namespace elvane::host
