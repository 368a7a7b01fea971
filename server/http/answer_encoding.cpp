/*
 * Settles the body and headers of a JSON answer from the peer's address and its Accept-Encoding
 * value. setJsonAnswer first sorts out the cases that go plain, then has gzipFast compress the
 * text in one call. An empty result from there means failure, and the plain text goes out instead.
 */
#include "server/http/answer_encoding.h"

#include <zlib.h>

namespace elvane::server {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds the case of text alone, so lower must already be in lower case.
bool equalsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool isLoopbackAddress(std::string_view address) {
  if (address == "::1") return true;
  if (address.substr(0, 7) == "::ffff:") address.remove_prefix(7);
  return address.substr(0, 4) == "127.";
}

bool acceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    std::size_t comma = acceptEncoding.find(',');
    std::string_view entry = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    std::size_t semicolon = entry.find(';');
    std::string_view coding = trimmed(entry.substr(0, semicolon));
    // The first gzip entry decides, and a "*" entry is not taken as gzip. For "br, GZIP;q=0.5" the
    // second pass finds the weight "q=0.5", whose 5 is neither 0 nor a dot, so it accepts.
    if (!equalsLower(coding, "gzip")) continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view weight = trimmed(entry.substr(semicolon + 1));
    // "q=0", "q=0.0", "q=0.00" … refuse it; any other weight accepts.
    if (weight.size() >= 3 && (weight[0] == 'q' || weight[0] == 'Q') && weight[1] == '=' &&
        weight.substr(2).find_first_not_of("0.") == std::string_view::npos)
      return false;
    return true;
  }
  return false;
}

std::string gzipFast(std::string_view text) {
  z_stream stream{};
  // 15 window bits, plus 16 for a gzip header and trailer.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Asked after deflateInit2, so the bound counts the gzip wrapper; with that much room a single
  // Z_FINISH call can end the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

void setJsonAnswer(HttpResponseMessage& res, std::string text, std::string_view remoteAddress,
                   std::string_view acceptEncoding, bool gzipOnLoopback) {
  namespace http = boost::beast::http;
  res.set(http::field::content_type, kJsonType);
  if (text.empty() || (isLoopbackAddress(remoteAddress) && !gzipOnLoopback) || !acceptsGzip(acceptEncoding)) {
    res.body() = std::move(text);
    return;
  }
  std::string packed = gzipFast(text);
  if (packed.empty()) {
    res.body() = std::move(text);
    return;
  }
  res.body() = std::move(packed);
  // Set only once packed is the body: on the fallback above, this header would make the client
  // unpack plain text.
  res.set(http::field::content_encoding, "gzip");
  res.set(http::field::vary, "Accept-Encoding");
}

}  // namespace elvane::server
