// HttpConnection: one client connection on the event loop, from accept to close.
//
//   1. it waits for a request: firstRequestWait for the first one,
//      keepAliveWait for each next one; a connection that sends nothing in
//      that time is closed;
//   2. it reads the request whole within requestTimeout, held to the limits:
//      the target (414), the header (431), the body (413); a body is given
//      by Content-Length or chunked, never both (400), and a request with
//      neither has an empty body;
//   3. a method the API does not know (WebDAV's PROPFIND, say) is refused
//      (501), and so, when listening on loopback, is a request naming another
//      host (421, host_check.h);
//   4. a worker answers it through the API's dispatch (api_dispatch.h), one
//      of the network workers when its endpoint waits on another server (503
//      with Retry-After when too many wait for those already), and the rest of
//      an endpoint that went on to wait on one (an edit pushed to a calendar
//      server) on a network worker too; the connection reads nothing more
//      meanwhile, so requests sent one after another without waiting
//      (pipelined) are answered in the order sent;
//   5. it writes the answer within writeTimeout, then waits for the next
//      request, unless either side asked to close; GET /v1/stream instead
//      hands the connection over to a LiveStream.
// A request the connection cannot read is answered (400, 413, 414, 431) and
// the connection closed, since what follows it cannot be trusted to start a
// request.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server/http/api_request.h"
#include "server/http/http_server_parts.h"

namespace elvane::server {

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(boost::asio::ip::tcp::socket socket, HttpServerParts& parts);
  void start();

 private:
  void awaitRequest();
  void readHeader();
  void onHeader(const boost::system::error_code& ec);
  void readBody();
  void onRequest(const boost::system::error_code& ec);
  void refuseUnreadable(const boost::system::error_code& ec);
  void serve(HttpRequestMessage message);
  // Sends the reply of the dispatch, or first runs its rest (from any thread).
  void deliver(const std::shared_ptr<ApiRequest>& request, ApiReply reply);
  void openStream(unsigned httpVersion);
  void write(std::shared_ptr<HttpResponseMessage> response);
  // Answers at the level of HTTP, then closes.
  void refuse(int status, const std::string& code, const std::string& title, const std::string& detail);
  // Stops sending, reads what the client still sends for a moment, then closes,
  // so that an answer sent before its request was read whole reaches the client.
  void closeGracefully();
  void drain();
  void close();
  void armDeadline(std::chrono::milliseconds after);
  void disarmDeadline();

  boost::asio::ip::tcp::socket socket_;
  HttpServerParts& parts_;
  boost::asio::steady_timer deadline_;
  std::uint64_t deadlineRound_ = 0;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::string peer_;
  bool first_ = true;
  std::array<char, 4096> drain_{};
};

// The HTTP answer to a reply of the API's dispatch, for this request.
HttpResponseMessage httpAnswer(const ApiReply& reply, const ApiRequest& request, const HttpOptions& options);

}  // namespace elvane::server
