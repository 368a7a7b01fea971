// LiveStream: one client's GET /v1/stream, a text/event-stream held open on
// the event loop — a connection object, not a thread.
//
//   1. it opens with the reconnection delay (`retry: 3000`) and "ready";
//   2. after every committed batch of changes it sends "change" (changes that
//      come while a write is on its way are told once, when it is done);
//   3. after a heartbeat period without an event it sends a comment
//      (`: heartbeat`), so proxies and clients see it is alive;
//   4. it watches its read side, so a client that hangs up is noticed at once
//      and its stream freed; a client that takes nothing for writeTimeout is
//      cut off.
//
// LiveStreams holds the open ones on an event loop of their own, apart from the
// connections' loop: telling a thousand streams of a commit holds up no request.
// Everything here runs on the streams' loop thread, except open(), stop() and count().
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/http/http_options.h"

namespace elvane::server {

class LiveStreams;

class LiveStream : public std::enable_shared_from_this<LiveStream> {
 public:
  LiveStream(boost::asio::ip::tcp::socket socket, const HttpOptions& options, LiveStreams& streams);
  ~LiveStream();
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  // Sends the answer's head and "ready"; httpVersion as the request had it (11 for HTTP/1.1).
  void start(unsigned httpVersion);
  void announceChange();
  void close();

 private:
  void flush();
  void watchReadSide();
  void scheduleHeartbeat();
  std::string frame(const std::string& text) const;

  boost::asio::ip::tcp::socket socket_;
  const HttpOptions& options_;
  LiveStreams& streams_;
  boost::asio::steady_timer heartbeat_;
  boost::asio::steady_timer deadline_;
  std::array<char, 512> readScratch_{};
  std::string sending_;
  std::string queued_;
  bool chunked_ = true;
  bool writing_ = false;
  bool changePending_ = false;
  bool heartbeatDue_ = false;
  bool closed_ = false;
};

class LiveStreams {
 public:
  // The streams' loop, for what runs beside them (a timer that tells them of commits).
  boost::asio::io_context& loop() { return loop_; }
  // Runs the streams' loop on the calling thread until stop().
  void run();
  // From any thread: run() returns (at once when it has not begun); the streams stay open
  // until LiveStreams goes.
  void stop() { loop_.stop(); }
  // From the thread of the socket's own loop, with nothing pending on it: the socket moves to
  // the streams' loop and becomes a stream there (httpVersion as its request had it).
  void open(boost::asio::ip::tcp::socket socket, const HttpOptions& options, unsigned httpVersion);

  void add(const std::shared_ptr<LiveStream>& stream);
  void remove(LiveStream* stream);
  // Tells every open stream that a batch of changes was committed.
  void announceChange();
  // The streams open now (from any thread).
  std::size_t count() const { return count_.load(); }

 private:
  std::unordered_map<LiveStream*, std::weak_ptr<LiveStream>> streams_;
  std::atomic<std::size_t> count_{0};
  // Last: destroyed first, it takes its streams with it while the map above still exists.
  boost::asio::io_context loop_{1};
};

}  // namespace elvane::server
