/*
 * Carries one client through its requests as a chain of callbacks on the event loop: awaitRequest,
 * readHeader, onHeader, readBody, onRequest, serve, deliver, write and back to awaitRequest. Each
 * pending socket operation holds a shared pointer to the connection, so the connection lives as
 * long as something is under way and ends when a step starts nothing further. A single timer
 * serves all phases, armed anew for each. Requests are answered on worker threads, which leave the
 * socket alone and post the finished response back to the loop.
 */
#include "server/http/http_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdio>

#include "server/http/answer_encoding.h"
#include "server/http/host_check.h"
#include "server/http/live_stream.h"

namespace elvane::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// Invalid UTF-8 is replaced with U+FFFD instead of making dump throw; httpAnswer calls this
// outside the try block in serve.
std::string dumpJson(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

// "1 MB", "8 KB", "300 bytes": a limit as a person reads it.
std::string sizeText(std::size_t bytes) {
  // A unit is used only when it divides the size evenly: 65536 gives "64 KB", 1572864 gives "1536
  // KB" and 1500 stays "1500 bytes".
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
    return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

// More requests wait for the network workers than they take: come back in a moment.
ApiReply busyReply() {
  ApiReply busy = errorReply(503, "server_busy", "Server busy", "The server is busy; try again shortly.");
  busy.headers.emplace_back("Retry-After", "5");
  return busy;
}

// Errors about how the body's length is given, told apart so that refuseUnreadable can name the
// cause instead of calling the request invalid HTTP.
bool isLengthError(const error_code& ec) {
  return ec == http::error::bad_transfer_encoding || ec == http::error::bad_content_length ||
         ec == http::error::multiple_content_length;
}

// The methods of the API; others (WebDAV's PROPFIND, say) are not this server's to answer.
bool isKnownMethod(http::verb method) {
  switch (method) {
    case http::verb::get:
    case http::verb::head:
    case http::verb::post:
    case http::verb::put:
    case http::verb::patch:
    case http::verb::delete_:
    case http::verb::options:
      return true;
    // Includes http::verb::unknown, which the parser gives for a method it has no value for; serve
    // still quotes the name from method_string.
    default:
      return false;
  }
}

}  // namespace

// Builds the response in a fixed order: the version comes before keep_alive, which picks its
// Connection header by version, and the body before prepare_payload, which derives Content-Length
// from it.
HttpResponseMessage httpAnswer(const ApiReply& reply, const ApiRequest& request, const HttpOptions& options) {
  HttpResponseMessage res;
  res.version(request.message.version());
  res.result(static_cast<unsigned>(reply.answer.status));
  // set replaces a field of the same name, so of two equal names in the reply the last one stays.
  for (const auto& [name, value] : reply.headers) res.set(name, value);
  const ApiAnswer& answer = reply.answer;
  // Text that is already serialized wins over the JSON value; with neither, the response goes out
  // without a body.
  if (!answer.text.empty() || !answer.body.is_null())
    setJsonAnswer(res, !answer.text.empty() ? answer.text : dumpJson(answer.body), request.remoteAddress,
                  request.header("Accept-Encoding"), options.gzipOnLoopback);
  res.keep_alive(request.message.keep_alive());
  res.prepare_payload();
  // The answer to HEAD tells the length of the body it leaves out.
  if (request.message.method() == http::verb::head) res.body().clear();
  return res;
}

// The timer takes its executor from socket_, not from the moved-from parameter, so its handler
// runs on the same loop as the reads and writes.
HttpConnection::HttpConnection(asio::ip::tcp::socket socket, HttpServerParts& parts)
    : socket_(std::move(socket)), parts_(parts), deadline_(socket_.get_executor()) {}

// Needs a shared pointer to own the connection already, since the steps from here call
// shared_from_this. The peer's address is read once and kept for the requests and refusals;
// reading it fails when the client has already gone.
void HttpConnection::start() {
  error_code ec;
  asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (ec) return close();
  peer_ = peer.address().to_string();
  awaitRequest();
}

// Replaces the deadline that was running. Cancelling a timer cannot call back a handler already
// queued as expired, so each handler remembers its round: if round 4 is queued and disarmDeadline
// moves the count to 5, the handler finds 4 and leaves the connection open. The weak pointer keeps
// a timer from prolonging the connection's life.
void HttpConnection::armDeadline(std::chrono::milliseconds after) {
  std::uint64_t round = ++deadlineRound_;
  deadline_.expires_after(after);
  deadline_.async_wait([weak = weak_from_this(), round](const error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (self && self->deadlineRound_ == round) self->close();
  });
}

void HttpConnection::disarmDeadline() {
  ++deadlineRound_;
  deadline_.cancel();
}

// Waits for readability without reading, so that the idle limit ends with the first byte and
// readHeader can start the request's own limit.
void HttpConnection::awaitRequest() {
  // 1. A pipelined request may be here already.
  if (buffer_.size() > 0) return readHeader();
  armDeadline(first_ ? parts_.options.firstRequestWait : parts_.options.keepAliveWait);
  socket_.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
    if (ec) return self->close();
    self->readHeader();
  });
}

// A parser handles a single message, so each request gets a new one with its limits set before
// reading starts. buffer_ stays, since it may hold the start of the next request.
void HttpConnection::readHeader() {
  // 2.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(parts_.options.maxHeaderBytes));
  parser_->body_limit(parts_.options.maxBodyBytes);
  // Covers header and body together: neither onHeader nor readBody arms it again, so sending
  // slowly gains no time.
  armDeadline(parts_.options.requestTimeout);
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& ec, std::size_t) { self->onHeader(ec); });
}

// Makes the checks that need only the header, before any go-ahead for the body. A target of 9000
// bytes fits a 64 KB header and is caught here against the default 8192.
void HttpConnection::onHeader(const error_code& ec) {
  if (ec) return refuseUnreadable(ec);
  const auto& header = parser_->get();
  if (header.target().size() > parts_.options.maxTargetBytes)
    return refuse(414, "uri_too_long", "URI too long",
                  "The request's address is longer than " + sizeText(parts_.options.maxTargetBytes) + ".");
  // Without chunked as the last coding, nothing would mark where the body ends and the next
  // request begins.
  if (header.count(http::field::transfer_encoding) > 0 && !parser_->chunked())
    return refuse(400, "bad_request", "Bad request",
                  "A request body can come only chunked or with a Content-Length.");
  if (parser_->is_done()) return onRequest({});
  if (beast::iequals(header[http::field::expect], "100-continue")) {
    // async_write only refers to the text, so the handler shares ownership of it until the write
    // is over.
    auto go = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
    asio::async_write(socket_, asio::buffer(*go),
                      [self = shared_from_this(), go](const error_code& e, std::size_t) {
                        if (e) return self->close();
                        self->readBody();
                      });
    return;
  }
  readBody();
}

void HttpConnection::readBody() {
  http::async_read(socket_, buffer_, *parser_,
                   [self = shared_from_this()](const error_code& ec, std::size_t) { self->onRequest(ec); });
}

// With the deadline off, the time a worker takes is not limited here. release moves the message
// out and leaves the parser spent.
void HttpConnection::onRequest(const error_code& ec) {
  if (ec) return refuseUnreadable(ec);
  disarmDeadline();
  serve(parser_->release());
}

// Order matters: the limit, length and hang-up errors belong to the same category as the parser's
// syntax errors, so they are tested before the category is.
void HttpConnection::refuseUnreadable(const error_code& ec) {
  const HttpOptions& options = parts_.options;
  if (ec == http::error::header_limit) {
    // The request line, once read, gives the target; a line too long to read is too long an address.
    std::size_t target = parser_->get().target().size();
    // With the default limits, a request line of 70000 bytes hits the header limit before its
    // target is known, which gives 414; a short target followed by 70000 bytes of fields gives
    // 431.
    bool longLine = target == 0 || target > options.maxTargetBytes;
    if (longLine)
      return refuse(414, "uri_too_long", "URI too long",
                    "The request's address is longer than " + sizeText(options.maxTargetBytes) + ".");
    return refuse(431, "headers_too_large", "Request headers too large",
                  "The request's headers are larger than " + sizeText(options.maxHeaderBytes) + ".");
  }
  if (ec == http::error::body_limit)
    return refuse(413, "payload_too_large", "Payload too large",
                  "The request body is larger than " + sizeText(options.maxBodyBytes) + ".");
  if (isLengthError(ec))
    return refuse(400, "bad_request", "Bad request",
                  "The request gives the length of its body more than once or unclearly.");
  // A client that hung up before or during a request, or took too long: nothing to answer.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return close();
  // Errors of another category come from the socket, such as a reset or the abort after a deadline
  // closed it, and get no answer.
  if (ec.category() == http::make_error_code(http::error::bad_target).category())
    return refuse(400, "bad_request", "Bad request", "The request is not valid HTTP.");
  close();
}

void HttpConnection::serve(HttpRequestMessage message) {
  first_ = false;
  if (!isKnownMethod(message.method()))
    return refuse(501, "not_implemented", "Not implemented",
                  "This server does not take " + std::string(message.method_string()) + " requests.");
  // 3.
  if (parts_.loopbackOnly && message.count(http::field::host) > 0 &&
      !hostNamesThisMachine(message[http::field::host], parts_.machineName))
    return refuse(421, "misdirected_request", "Wrong host",
                  "This server answers only requests addressed to this machine, such as localhost.");
  // 4.
  auto request = std::make_shared<ApiRequest>(std::move(message), peer_);
  // Runs on a worker thread. The catch keeps an exception from leaving the pool's thread; its text
  // goes to stderr while the client gets a general message.
  auto answer = [self = shared_from_this(), request] {
    ApiReply reply;
    try {
      reply = self->parts_.dispatch.answer(*request);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "elvane-server: %s %s failed: %s\n", request->method.c_str(),
                   request->path.c_str(), e.what());
      reply =
          errorReply(500, "internal_error", "Server error", "The server could not complete this request.");
    }
    self->deliver(request, std::move(reply));
  };
  if (!parts_.dispatch.waitsOnNetwork(*request))
    asio::post(parts_.workers, std::move(answer));
  else if (!parts_.networkWorkers.tryPost(std::move(answer)))
    deliver(request, busyReply());
}

// May run on the loop or on a worker, so it reaches the socket only through a post to the loop. A
// reply with a rest comes through here again with what the rest returns.
void HttpConnection::deliver(const std::shared_ptr<ApiRequest>& request, ApiReply reply) {
  if (reply.openStream) {
    unsigned version = request->message.version();
    asio::post(parts_.loop, [self = shared_from_this(), version] { self->openStream(version); });
    return;
  }
  if (reply.rest) {
    // The endpoint's database work is done and committed: what waits on another server goes on
    // a network worker, or, when too many wait for one, here, rather than refuse a change made.
    auto rest = [self = shared_from_this(), request, rest = std::move(reply.rest)] {
      self->deliver(request, rest());
    };
    // Passed as a copy, so that it can still be called here when the queue turns it down.
    if (!parts_.networkWorkers.tryPost(rest)) rest();
    return;
  }
  // Built before the post, so that for a worker's answer serializing the JSON does not hold up the
  // loop.
  auto response = std::make_shared<HttpResponseMessage>(httpAnswer(reply, *request, parts_.options));
  asio::post(parts_.loop, [self = shared_from_this(), response] { self->write(response); });
}

// Gives the socket away and starts nothing more, so the connection ends once this handler returns;
// bytes left in buffer_ go with it.
void HttpConnection::openStream(unsigned httpVersion) {
  disarmDeadline();
  parts_.streams.open(std::move(socket_), parts_.options, httpVersion);
}

// The handler holds the response because async_write only refers to it.
void HttpConnection::write(std::shared_ptr<HttpResponseMessage> response) {
  // 5.
  armDeadline(parts_.options.writeTimeout);
  http::async_write(socket_, *response,
                    [self = shared_from_this(), response](const error_code& ec, std::size_t) {
                      if (ec) return self->close();
                      self->disarmDeadline();
                      if (!response->keep_alive()) return self->closeGracefully();
                      self->awaitRequest();
                    });
}

// Uses HTTP/1.1 whatever the client sent, since the request may not have been parsed. Turning
// keep_alive off is what leads write to closeGracefully.
void HttpConnection::refuse(int status, const std::string& code, const std::string& title,
                            const std::string& detail) {
  auto response = std::make_shared<HttpResponseMessage>();
  response->version(11);
  response->result(static_cast<unsigned>(status));
  setJsonAnswer(*response, dumpJson(errorAnswer(status, code, title, detail).body), peer_, "");
  response->keep_alive(false);
  response->prepare_payload();
  write(std::move(response));
}

// Closing a socket with unread input can make TCP send a reset, which may discard an answer the
// client has not read yet. The one-second deadline is not renewed by drain, so a client that keeps
// sending is cut off too.
void HttpConnection::closeGracefully() {
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  armDeadline(std::chrono::milliseconds(1'000));
  drain();
}

void HttpConnection::drain() {
  // Until the client closes too, or the deadline closes the socket.
  socket_.async_read_some(asio::buffer(drain_),
                          [self = shared_from_this()](const error_code& ec, std::size_t) {
                            if (ec) return self->close();
                            self->drain();
                          });
}

// Closing aborts pending operations, whose handlers may call this again; a second call does no
// harm.
void HttpConnection::close() {
  disarmDeadline();
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace elvane::server
