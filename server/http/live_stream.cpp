/*
 * Sends server-sent events to clients that keep a connection open, with all streams on one loop of
 * their own. LiveStreams takes a socket over from the connections' loop, starts a LiveStream on it
 * and passes each announcement on to the open ones. A stream gathers output in queued_ while
 * sending_ is being written, so one write at most is under way. The registry and the timers hold
 * weak pointers; the pending read and write are what keep a stream alive.
 */
#include "server/http/live_stream.h"

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>

namespace elvane::server {

namespace asio = boost::asio;

LiveStream::LiveStream(asio::ip::tcp::socket socket, const HttpOptions& options, LiveStreams& streams)
    : socket_(std::move(socket)),
      options_(options),
      streams_(streams),
      heartbeat_(socket_.get_executor()),
      deadline_(socket_.get_executor()) {}

// Harmless after close, which has already removed the entry: erasing a missing key does nothing.
LiveStream::~LiveStream() { streams_.remove(this); }

// A chunk is its size in hex, a line break, the text and another line break: ": heartbeat" with
// its two newlines is 13 bytes, so the size line is "d". The text must not be empty, as a chunk of
// size 0 ends the body. The buffer fits 16 hex digits, CR, LF and the terminating null.
std::string LiveStream::frame(const std::string& text) const {
  if (!chunked_) return text;
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", text.size());
  return size + text + "\r\n";
}

void LiveStream::start(unsigned httpVersion) {
  // 1. An HTTP/1.0 client cannot read chunks: its stream simply runs until the connection closes.
  chunked_ = httpVersion >= 11;
  streams_.add(shared_from_this());
  queued_ = chunked_ ? "HTTP/1.1 200 OK\r\n"
                       "Cache-Control: no-cache\r\n"
                       "Content-Type: text/event-stream\r\n"
                       "Transfer-Encoding: chunked\r\n"
                       "X-Accel-Buffering: no\r\n\r\n"
                     : "HTTP/1.0 200 OK\r\n"
                       "Cache-Control: no-cache\r\n"
                       "Connection: close\r\n"
                       "Content-Type: text/event-stream\r\n"
                       "X-Accel-Buffering: no\r\n\r\n";
  // Framed apart from the header, which must not be inside a chunk; chunked_ has to be set by now.
  queued_ += frame("retry: " + std::to_string(options_.retryMillis) + "\n\nevent: ready\ndata: {}\n\n");
  watchReadSide();
  flush();
}

// A flag, not a count: three commits during one slow write give a single "change" after it.
void LiveStream::announceChange() {
  // 2.
  changePending_ = true;
  flush();
}

void LiveStream::flush() {
  // Two writes on one socket must not overlap. What is pending stays in the flags, and the running
  // write's handler calls flush again.
  if (writing_ || closed_) return;
  // A change makes a due heartbeat needless, since either shows that the stream is alive.
  if (changePending_)
    queued_ += frame("event: change\ndata: {}\n\n");
  else if (heartbeatDue_)
    queued_ += frame(": heartbeat\n\n");
  changePending_ = false;
  heartbeatDue_ = false;
  if (queued_.empty()) return;
  writing_ = true;
  // The bytes being written must stay unchanged until the write ends, so later output goes to the
  // other string.
  sending_.swap(queued_);
  queued_.clear();
  // 4. A client that takes nothing for this long is not reading: let it go.
  deadline_.expires_after(options_.writeTimeout);
  deadline_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->close();
  });
  asio::async_write(socket_, asio::buffer(sending_),
                    [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                      self->writing_ = false;
                      self->deadline_.cancel();
                      if (ec) return self->close();
                      self->sending_.clear();
                      // Setting the timer again cancels the earlier wait, so the quiet time starts
                      // over after each write.
                      self->scheduleHeartbeat();
                      self->flush();
                    });
}

void LiveStream::scheduleHeartbeat() {
  // 3. Counted from the last event sent.
  heartbeat_.expires_after(options_.heartbeat);
  heartbeat_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self) return;
    // If a write is under way, flush returns and the flag waits for that write's handler.
    self->heartbeatDue_ = true;
    self->flush();
  });
}

// This pending read also owns an otherwise idle stream, through the shared pointer in its handler.
void LiveStream::watchReadSide() {
  // 4. A client sends nothing on its stream; what it does send is dropped. The
  // read ends only when the client hangs up (or the stream is closed here).
  socket_.async_read_some(asio::buffer(readScratch_),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                            if (ec) return self->close();
                            self->watchReadSide();
                          });
}

// Closing the socket aborts the pending read and write, whose handlers call close again; closed_
// stops them there.
void LiveStream::close() {
  if (closed_) return;
  closed_ = true;
  heartbeat_.cancel();
  deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  streams_.remove(this);
}

// Without the work guard, run would return at once while no stream is open.
void LiveStreams::run() {
  auto work = boost::asio::make_work_guard(loop_);
  loop_.run();
}

void LiveStreams::open(asio::ip::tcp::socket socket, const HttpOptions& options, unsigned httpVersion) {
  boost::system::error_code ec;
  // Read before release, since assigning the descriptor to a new socket needs its protocol, IPv4
  // or IPv6.
  asio::ip::tcp::endpoint local = socket.local_endpoint(ec);
  if (ec) return;
  // The descriptor, closed unless a stream takes it (the streams' loop may end first).
  struct Held {
    explicit Held(int descriptor) : fd(descriptor) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (fd >= 0) ::close(fd);
    }
    int fd;
  };
  int fd = socket.release(ec);
  if (ec) return;
  auto held = std::make_shared<Held>(fd);
  // options is captured by reference and must outlive the stream, which keeps using it.
  asio::post(loop_, [this, held, protocol = local.protocol(), &options, httpVersion] {
    asio::ip::tcp::socket moved(loop_);
    boost::system::error_code e;
    moved.assign(protocol, held->fd, e);
    if (e) return;
    // The new socket owns the descriptor now; closing it here as well could hit another connection
    // that was given the same number.
    held->fd = -1;
    std::make_shared<LiveStream>(std::move(moved), options, *this)->start(httpVersion);
  });
}

void LiveStreams::add(const std::shared_ptr<LiveStream>& stream) {
  streams_.emplace(stream.get(), stream);
  count_ = streams_.size();
}

void LiveStreams::remove(LiveStream* stream) {
  streams_.erase(stream);
  count_ = streams_.size();
}

// Strong pointers are collected first because a stream that ends erases itself from streams_,
// which must not happen while the map is being walked.
void LiveStreams::announceChange() {
  std::vector<std::shared_ptr<LiveStream>> open;
  open.reserve(streams_.size());
  for (auto& [raw, weak] : streams_)
    if (auto stream = weak.lock()) open.push_back(std::move(stream));
  for (auto& stream : open) stream->announceChange();
}

}  // namespace elvane::server
