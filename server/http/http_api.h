// HttpApi: the server's HTTP face, on Boost.Beast over Asio. One event loop
// (the thread that calls listen()) carries every connection, and a second, on a
// thread of listen()'s own, the live streams: a live stream is a connection
// object, not a thread, and telling the streams of a commit holds up no
// request. A few worker threads run the requests against the service
// (http_options.h).
//
// Every request under /v1 needs the API token (`Authorization: Bearer …`; the
// live stream alone may carry it as `access_token`); POST and PATCH with an
// `Idempotency-Key` replay their first answer for 24 hours (api_dispatch.h).
// GET /v1/stream is the live stream: "ready" on connect, "change" after each
// committed batch, a comment heartbeat, and the reconnection delay announced
// with `retry` (live_stream.h). How connections are read and answered, and
// their limits: http_connection.h.
//
//   Service service(Database::open(path), options);
//   HttpApi api(service, HttpOptions{});
//   int port = api.bindToAnyPort("127.0.0.1");   // or api.bind("127.0.0.1", 8787)
//   std::thread t([&] { api.listen(); });
//   ...
//   api.stop();  t.join();
#pragma once

#include <memory>
#include <string>

#include "server/api/service.h"
#include "server/http/http_options.h"

namespace elvane::server {

class HttpApi {
 public:
  HttpApi(Service& service, HttpOptions options);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  bool bind(const std::string& host, int port);
  // Binds to a free port on the host; the port, or -1.
  int bindToAnyPort(const std::string& host);
  // Serves on the calling thread until stop(); false without a successful bind.
  bool listen();
  // From any thread, before or during listen(): listen() returns (at once when
  // it has not begun), and the connections are dropped.
  void stop();

  // The live streams open now.
  std::size_t liveStreamCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace elvane::server
