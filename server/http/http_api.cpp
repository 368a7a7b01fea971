#include "server/http/http_api.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <thread>

#include "server/api/api_routes.h"
#include "server/http/api_dispatch.h"
#include "server/http/host_check.h"
#include "server/http/http_connection.h"
#include "server/http/live_stream.h"

namespace elvane::server {

namespace asio = boost::asio;
using asio::ip::tcp;

struct HttpApi::Impl {
  Impl(Service& s, HttpOptions o)
      : service(s),
        options(o),
        dispatch(service, routes, options.tokenGuesses),
        workers(options.workerThreads),
        networkWorkers(options.networkThreads, options.networkQueue),
        parts{options, loop, workers, networkWorkers, dispatch, streams, false, machineHostName()} {
    addApiRoutes(routes, service);
  }

  bool bind(const std::string& host, int port);
  void accept();
  // Tells the live streams of a commit: at once when they were last told changeSpacing ago or
  // more, otherwise when that much has passed, however many commits came meanwhile.
  void announceChange();
  void tellStreams();

  Service& service;
  HttpOptions options;
  RouteTable routes;
  ApiDispatch dispatch;
  LiveStreams streams;
  std::atomic<bool> announcing{false};
  std::chrono::steady_clock::time_point lastTold{};
  std::uint64_t subscription = 0;
  // Declared after everything the connections use, so that the loop, destroyed
  // first, takes its connections with it while those still exist.
  asio::io_context loop{1};
  tcp::acceptor acceptor{loop};
  asio::steady_timer acceptRetry{loop};
  // On the streams' loop, as everything that tells them.
  asio::steady_timer nextTelling{streams.loop()};
  // Last of all: destroyed first, they let the requests under way finish.
  asio::thread_pool workers;
  NetworkWorkers networkWorkers;
  HttpServerParts parts;
};

bool HttpApi::Impl::bind(const std::string& host, int port) {
  boost::system::error_code ec;
  tcp::resolver resolver(loop);
  auto endpoints = resolver.resolve(host, std::to_string(port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec) return false;
  for (const auto& entry : endpoints) {
    tcp::endpoint endpoint = entry.endpoint();
    acceptor.close(ec);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) continue;
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) continue;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    parts.loopbackOnly = endpoint.address().is_loopback();
    return true;
  }
  acceptor.close(ec);
  return false;
}

void HttpApi::Impl::accept() {
  acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors, most likely: try again in a moment rather than spin.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](const boost::system::error_code& e) {
        if (!e) accept();
      });
      return;
    }
    boost::system::error_code ignored;
    // An answer's last short segment goes at once instead of waiting for the
    // client's (delayed) ACK of what went before: up to 40 ms an answer otherwise.
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<HttpConnection>(std::move(socket), parts)->start();
    accept();
  });
}

void HttpApi::Impl::announceChange() {
  if (announcing.exchange(true)) return;
  asio::post(streams.loop(), [this] {
    auto due = lastTold + options.changeSpacing;
    if (std::chrono::steady_clock::now() >= due) return tellStreams();
    nextTelling.expires_at(due);
    nextTelling.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) tellStreams();
    });
  });
}

void HttpApi::Impl::tellStreams() {
  // Lowered first: a commit from here on is told again.
  announcing = false;
  lastTold = std::chrono::steady_clock::now();
  streams.announceChange();
}

HttpApi::HttpApi(Service& service, HttpOptions options) : impl_(std::make_unique<Impl>(service, options)) {
  Impl* impl = impl_.get();
  impl_->subscription = service.subscribe([impl](const Service::Commit& commit) {
    if (commit.recordsChanged) impl->announceChange();
  });
}

HttpApi::~HttpApi() {
  stop();
  impl_->service.unsubscribe(impl_->subscription);
}

bool HttpApi::bind(const std::string& host, int port) { return impl_->bind(host, port); }

int HttpApi::bindToAnyPort(const std::string& host) {
  if (!impl_->bind(host, 0)) return -1;
  boost::system::error_code ec;
  tcp::endpoint local = impl_->acceptor.local_endpoint(ec);
  return ec ? -1 : local.port();
}

bool HttpApi::listen() {
  if (!impl_->acceptor.is_open()) return false;
  std::thread streams([this] { impl_->streams.run(); });
  impl_->accept();
  impl_->loop.run();
  impl_->streams.stop();
  streams.join();
  return true;
}

void HttpApi::stop() {
  impl_->loop.stop();
  impl_->streams.stop();
}

std::size_t HttpApi::liveStreamCount() const { return impl_->streams.count(); }

}  // namespace elvane::server
