// How the server's JSON answers go on the wire.
//
// The HTTP library would compress every answer a client accepts brotli for at
// brotli's slowest quality (a 300 KB sync page then costs about 235 ms of the
// server's time instead of 17 ms), so answers never go through its
// compression. Instead:
//
//   - to a client on this machine (a loopback address) an answer goes plain:
//     compressing costs more than the bytes it saves (unless gzipOnLoopback
//     is set, which measurements of the compressed path use);
//   - to a client elsewhere that accepts gzip it goes gzip at the fastest
//     level, which keeps about the ratio of the default at a fraction of the time;
//   - otherwise it goes plain.
//
//   res.set_content(text, "application/json");
//   encodeJsonAnswer(req.remote_addr, req.get_header_value("Accept-Encoding"), res);
//   encodeJsonAnswer(..., res, /*gzipOnLoopback=*/true);   // this machine as any other
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace elvane::server {

// True for an address of this machine (127.0.0.0/8, ::1, ::ffff:127.x.x.x).
bool isLoopbackAddress(std::string_view address);

// True when an Accept-Encoding value accepts gzip (a "gzip" entry without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

// text as gzip at the fastest level; empty when zlib fails.
std::string gzipFast(std::string_view text);

// Encodes a JSON answer (Content-Type "application/json") by the rules above
// and marks it so the library sends it as it is. Other answers stay as they are.
void encodeJsonAnswer(std::string_view remoteAddress, std::string_view acceptEncoding, httplib::Response& res,
                      bool gzipOnLoopback = false);

}  // namespace elvane::server
