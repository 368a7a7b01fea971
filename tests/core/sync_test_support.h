// Pieces the sync and mutation tests share: a scripted live stream and a
// key-value store that records every write (the gate that holds a server
// answer back is tests/support/server_gate.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "tests/support/loopback_server.h"
#include "tests/support/server_gate.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/test_loop.h"

namespace elvane::testing {

// Serves GET /v1/stream as an event stream and writes the events the test
// sends, in order. end() closes the current connection after what was sent.
class LiveStream {
 public:
  void install(LoopbackServer& server) {
    server_ = &server;
    server.handle("GET", "/v1/stream", [this](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      res.status = 200;
      res.setChunkedContentProvider("text/event-stream", [this](std::size_t, LoopbackServer::Sink& sink) {
        if (!sink.write(": open\n\n", 8)) return false;
        while (server_->keepStreaming(std::chrono::milliseconds(5))) {
          if (!sink.isWritable()) return false;
          std::deque<std::string> out;
          bool ending = false;
          {
            std::lock_guard lock(mutex_);
            out.swap(queue_);
            ending = std::exchange(ending_, false);
          }
          for (const std::string& text : out) {
            if (!sink.write(text.data(), text.size())) return false;
          }
          if (ending) {
            sink.done();
            return true;
          }
        }
        return false;
      });
    });
  }

  // Queues an event with this name (and some data, which the engine ignores).
  void send(const std::string& eventName) {
    std::lock_guard lock(mutex_);
    queue_.push_back("event: " + eventName + "\ndata: {}\n\n");
  }

  // Ends the current connection once the queued events are written.
  void end() {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }

  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  LoopbackServer* server_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  bool ending_ = false;
  int connections_ = 0;
};

// A memory store that also logs every write, as "set key value" / "remove key".
class RecordingKeyValueStore final : public KeyValueStore {
 public:
  std::optional<std::string> get(const std::string& key) const override { return inner_.get(key); }
  bool set(const std::string& key, const std::string& value) override {
    log.push_back("set " + key + " " + value);
    return inner_.set(key, value);
  }
  bool remove(const std::string& key) override {
    log.push_back("remove " + key);
    return inner_.remove(key);
  }

  std::vector<std::string> log;

 private:
  MemoryKeyValueStore inner_;
};

// Runs the loop's posted work until pred holds, also when what pred watches
// changes on another thread (the server's). Gives up after about ten seconds.
inline bool waitUntil(TestLoop& loop, const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (loop.runUntil(pred, std::chrono::milliseconds(5))) return true;
  }
  return false;
}

// A loopback port that nothing listens on (bound once, then closed), so that
// connecting to it fails at once.
inline int closedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A scripted answer.
inline LoopbackServer::Answer reply(int status, std::string body,
                                    std::string contentType = "application/json") {
  return LoopbackServer::Answer{status, std::move(body), std::move(contentType), {}};
}

// The JSON text of a sync page.
inline std::string syncPage(const std::vector<Json>& changes, const std::string& nextCursor, bool hasMore) {
  Json list = Json::array();
  for (const Json& change : changes) list.push_back(change);
  return Json{{"changes", std::move(list)}, {"next_cursor", nextCursor}, {"has_more", hasMore}}.dump();
}

inline Json upsertChange(const std::string& entityType, const Json& record) {
  return Json{{"entity_type", entityType}, {"id", record["id"]}, {"op", "upsert"}, {"data", record}};
}

}  // namespace elvane::testing
