// How the server's JSON answers go on the wire (Content-Type
// "application/json; charset=utf-8"). Compression costs the server's time, and
// a slow, thorough coder (brotli at its best quality: about 235 ms for a 300 KB
// sync page instead of 17 ms) costs more than it saves, so:
//
//   - to a client on this machine (a loopback address) an answer goes plain:
//     compressing costs more than the bytes it saves (unless gzipOnLoopback
//     is set, which measurements of the compressed path use);
//   - to a client elsewhere that accepts gzip it goes gzip at the fastest
//     level, which keeps about the ratio of the default at a fraction of the time;
//   - otherwise it goes plain.
//
//   setJsonAnswer(res, text, remoteAddress, acceptEncoding);
//   setJsonAnswer(res, text, ..., /*gzipOnLoopback=*/true);   // this machine as any other
#pragma once

#include <string>
#include <string_view>

#include "server/http/api_request.h"

namespace elvane::server {

// True for an address of this machine (127.0.0.0/8, ::1, ::ffff:127.x.x.x).
bool isLoopbackAddress(std::string_view address);

// True when an Accept-Encoding value accepts gzip (a "gzip" entry without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

// text as gzip at the fastest level; empty when zlib fails.
std::string gzipFast(std::string_view text);

// Makes the JSON text the answer's body, encoded by the rules above.
void setJsonAnswer(HttpResponseMessage& res, std::string text, std::string_view remoteAddress,
                   std::string_view acceptEncoding, bool gzipOnLoopback = false);

}  // namespace elvane::server
