// HttpApi: the server's HTTP face on cpp-httplib. Every request under /v1
// needs the API token (`Authorization: Bearer …`; the live stream alone may
// carry it as `access_token`); POST and PATCH with an `Idempotency-Key`
// replay their first answer for 24 hours. GET /v1/stream is the live stream:
// "ready" on connect, "change" after each committed batch, a comment
// heartbeat, and the reconnection delay announced with `retry`.
//
//   Service service(Database::open(path), options);
//   HttpApi api(service, HttpOptions{});
//   int port = api.bindToAnyPort("127.0.0.1");   // or api.bind("127.0.0.1", 8787)
//   std::thread t([&] { api.listen(); });
//   ...
//   api.stop();  t.join();
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "server/api/service.h"

namespace httplib {
class Server;
}

namespace elvane::server {

struct HttpOptions {
  std::chrono::milliseconds heartbeat{15'000};
  int retryMillis = 3'000;
  std::size_t threads = 48;
  // JSON answers to clients on this machine go gzip too, like those to any other
  // client that accepts it (answer_encoding.h); for measuring that path.
  bool gzipOnLoopback = false;
};

class HttpApi {
 public:
  HttpApi(Service& service, HttpOptions options);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  bool bind(const std::string& host, int port);
  // Binds to a free port on the host; the port, or -1.
  int bindToAnyPort(const std::string& host);
  // Serves until stop(); call after a successful bind.
  bool listen();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace elvane::server
