// The local server under load, over loopback, against the real elvane-server binary.
//
//   server_load_bench                        1,000 live streams held open, then the rounds below
//   server_load_bench --streams 200 --writers 4 --seconds 10
//   server_load_bench --log-entries 100000   first fill the change log with that many entries
//                                            (one new task each, so none can be merged away)
//   server_load_bench --records 50000        also time GET /v1/events (a 14-day window) and
//                                            GET /v1/search with that many events stored
//   server_load_bench --server A --server B  the same rounds against each binary, side by side
//
// Every server starts on a fresh database in a temporary folder (seeded, for
// --log-entries and --records, through the server's own record store while it
// is stopped). With the streams open, the rounds are:
//
//   1. GET /v1/me, one request after another: p50 and p99;
//   2. single writes (POST /v1/tasks), each waited out: the time from the
//      write to the "change" on the last stream, and how many streams heard
//      within 100 ms;
//   3. `writers` clients writing as fast as answers come for `seconds`:
//      writes a second, p50 and p99.
//
// Last, bare SQLite on this disk with the server's journal settings (WAL,
// synchronous NORMAL): one small insert per transaction, commits a second.
// A request that waits more than 3 s counts as unanswered. New rounds: add a
// function that takes a Target and returns Figures, and a line to runRounds.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_process.h"
#include "bench/bare_sqlite.h"
#include "bench/titles.h"
#include "client/core/json.h"
#include "server/api/service.h"
#include "server/store/database.h"
#include "server/store/record_store.h"
#include "tests/server/raw_connection.h"
#include "tests/support/temp_dir.h"

namespace elvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using server::testing::RawConnection;

struct Settings {
  std::vector<std::string> servers;
  int streams = 1000;
  int writers = 8;
  int seconds = 5;
  int meRequests = 300;
  int singleWrites = 20;
  long logEntries = 0;
  long records = 0;
};

double millisOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::string requestText(const std::string& method, const std::string& path, const std::string& token,
                        const std::string& body = {}) {
  std::string text =
      method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token + "\r\n";
  if (!body.empty())
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// What a server gave in one run; -1 where a round did not run or got no answer.
using Figures = std::map<std::string, double>;

struct Target {
  int port = 0;
  std::string token;
};

// Live streams held open on one event loop of the bench's own; each counts its "change" events.
class StreamHerd {
 public:
  StreamHerd() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~StreamHerd() {
    io_.stop();
    thread_.join();
  }

  // Opens n streams; how many said "ready" within the wait.
  int open(const Target& target, int n) {
    std::string request = requestText("GET", "/v1/stream", target.token);
    for (int i = 0; i < n; ++i) {
      auto stream = std::make_shared<Stream>(io_);
      boost::system::error_code ec;
      stream->socket.connect(
          {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(target.port)}, ec);
      if (ec) break;
      boost::asio::write(stream->socket, boost::asio::buffer(request), ec);
      if (ec) break;
      boost::asio::post(io_, [this, stream] { read(stream); });
      std::scoped_lock guard(lock_);
      streams_.push_back(stream);
    }
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, 10s, [&] { return ready_ >= static_cast<int>(streams_.size()); });
    return ready_;
  }

  // Waits until every ready stream has heard `count` changes; the arrival of the last one.
  std::optional<Clock::time_point> waitForChanges(int count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    bool all = wake_.wait_for(guard, limit, [&] { return heard(count) == ready_; });
    if (!all) return std::nullopt;
    Clock::time_point last{};
    for (const auto& s : streams_)
      if (s->ready) last = std::max(last, s->lastChange);
    return last;
  }

  // How many streams heard their count-th change by `by`.
  int heardBy(Clock::time_point by) {
    std::scoped_lock guard(lock_);
    int n = 0;
    for (const auto& s : streams_) n += s->ready && s->lastChange <= by ? 1 : 0;
    return n;
  }

  int changesHeard() {
    std::scoped_lock guard(lock_);
    return streams_.empty() ? 0 : streams_.front()->changes;
  }

 private:
  struct Stream {
    explicit Stream(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    std::array<char, 4096> buffer{};
    std::string tail;
    bool ready = false;
    int changes = 0;
    Clock::time_point lastChange{};
  };

  int heard(int count) {
    int n = 0;
    for (const auto& s : streams_) n += s->ready && s->changes >= count ? 1 : 0;
    return n;
  }

  void read(std::shared_ptr<Stream> stream) {
    stream->socket.async_read_some(
        boost::asio::buffer(stream->buffer),
        [this, stream](const boost::system::error_code& ec, std::size_t n) {
          if (ec) return;
          Clock::time_point now = Clock::now();
          std::string text = stream->tail + std::string(stream->buffer.data(), n);
          {
            std::scoped_lock guard(lock_);
            if (!stream->ready && text.find("event: ready") != std::string::npos) {
              stream->ready = true;
              ++ready_;
            }
            for (std::size_t at = text.find("event: change"); at != std::string::npos;
                 at = text.find("event: change", at + 1)) {
              ++stream->changes;
              stream->lastChange = now;
            }
          }
          stream->tail = text.substr(text.size() - std::min<std::size_t>(text.size(), 12));
          wake_.notify_all();
          read(stream);
        });
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Stream>> streams_;
  int ready_ = 0;
};

// One request on a kept-alive connection, timed; nullopt without an answer of the expected status.
std::optional<double> timedRequest(std::unique_ptr<RawConnection>& connection, const Target& target,
                                   const std::string& text, int status) {
  if (!connection) connection = std::make_unique<RawConnection>(target.port, 3s);
  Clock::time_point start = Clock::now();
  RawConnection::Answer answer;
  if (connection->send(text)) answer = connection->read();
  double took = millisOf(Clock::now() - start);
  if (answer.status == 0 || answer.message.need_eof()) connection.reset();
  if (answer.status != status) return std::nullopt;
  return took;
}

std::string taskBody(std::mt19937_64& random) {
  std::string title = bench::randomTitle(random);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return Json{{"title", title}}.dump();
}

// 1.
void meRound(const Settings& settings, const Target& target, Figures& out) {
  std::unique_ptr<RawConnection> connection;
  std::vector<double> took;
  int unanswered = 0;
  for (int i = 0; i < settings.meRequests && unanswered < 5; ++i) {
    if (std::optional<double> ms =
            timedRequest(connection, target, requestText("GET", "/v1/me", target.token), 200))
      took.push_back(*ms);
    else
      ++unanswered;
  }
  out["/v1/me p50 ms"] = percentile(took, 0.5);
  out["/v1/me p99 ms"] = percentile(took, 0.99);
  out["/v1/me unanswered"] = unanswered;
}

// 2.
void singleWriteRound(const Settings& settings, const Target& target, StreamHerd& herd, int streamsOpen,
                      Figures& out) {
  std::unique_ptr<RawConnection> connection;
  std::mt19937_64 random(11);
  std::vector<double> toLast;
  double within100 = 0;
  int seen = herd.changesHeard();
  for (int i = 0; i < settings.singleWrites; ++i) {
    Clock::time_point start = Clock::now();
    if (!timedRequest(connection, target, requestText("POST", "/v1/tasks", target.token, taskBody(random)),
                      201))
      break;
    std::optional<Clock::time_point> last = herd.waitForChanges(++seen, 5s);
    if (!last) break;
    toLast.push_back(millisOf(*last - start));
    within100 += herd.heardBy(start + 100ms);
  }
  out["write to last stream p50 ms"] = percentile(toLast, 0.5);
  out["write to last stream max ms"] = toLast.empty() ? -1 : *std::max_element(toLast.begin(), toLast.end());
  out["streams told within 100 ms %"] =
      toLast.empty() || streamsOpen == 0
          ? -1
          : 100.0 * within100 / (static_cast<double>(toLast.size()) * streamsOpen);
}

// 3.
void writersRound(const Settings& settings, const Target& target, Figures& out) {
  std::mutex lock;
  std::vector<double> took;
  std::atomic<int> failed{0};
  Clock::time_point end = Clock::now() + std::chrono::seconds(settings.seconds);
  std::vector<std::thread> writers;
  for (int w = 0; w < settings.writers; ++w) {
    writers.emplace_back([&, w] {
      std::unique_ptr<RawConnection> connection;
      std::mt19937_64 random(static_cast<unsigned>(100 + w));
      std::vector<double> mine;
      while (Clock::now() < end && failed < 50) {
        if (auto ms = timedRequest(connection, target,
                                   requestText("POST", "/v1/tasks", target.token, taskBody(random)), 201))
          mine.push_back(*ms);
        else
          ++failed;
      }
      std::scoped_lock guard(lock);
      took.insert(took.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& t : writers) t.join();
  out["writes / s"] = static_cast<double>(took.size()) / settings.seconds;
  out["write p50 ms"] = percentile(took, 0.5);
  out["write p99 ms"] = percentile(took, 0.99);
  out["writes refused or unanswered"] = failed;
}

// With --records: a 14-day window of events and a search, each timed 20 times.
void readsRound(const Settings& settings, const Target& target, Figures& out) {
  if (settings.records == 0) return;
  std::unique_ptr<RawConnection> connection;
  auto timeMany = [&](const std::string& path, const std::string& name) {
    std::vector<double> took;
    for (int i = 0; i < 20; ++i)
      if (auto ms = timedRequest(connection, target, requestText("GET", path, target.token), 200))
        took.push_back(*ms);
    out[name + " p50 ms"] = percentile(took, 0.5);
  };
  timeMany("/v1/events?start=2026-03-02T00:00:00.000Z&end=2026-03-16T00:00:00.000Z",
           "GET /v1/events 14 days");
  timeMany("/v1/search?q=dentist", "GET /v1/search dentist");
}

// Fills a stopped server's database through its own record store: `entries`
// new tasks (one change-log entry each) and `records` events spread over a year.
bool seed(const std::string& dbPath, const Settings& settings) {
  if (settings.logEntries == 0 && settings.records == 0) return true;
  try {
    server::Database db = server::Database::open(dbPath);
    // In this build's schema: another server (--server) may have made the database in an older one.
    db.migrate();
    server::RecordStore records(db);
    std::string calendar;
    for (const Json& c : records.list("calendar")) calendar = c.value("id", "");
    std::mt19937_64 random(5);
    const long batch = 10'000;
    for (long done = 0; done < settings.logEntries; done += batch) {
      server::Transaction tx(db);
      for (long i = done; i < std::min(done + batch, settings.logEntries); ++i) {
        std::string id = "seed-task-" + std::to_string(i);
        records.put("task", id,
                    Json{{"id", id},
                         {"title", bench::randomTitle(random)},
                         {"notes", ""},
                         {"project", nullptr},
                         {"priority", 4},
                         {"status", "open"},
                         {"version", 1},
                         {"created_at", "2026-03-01T09:00:00.000Z"},
                         {"updated_at", "2026-03-01T09:00:00.000Z"}});
      }
      tx.commit();
    }
    const long yearMinutes = 365L * 24 * 60;
    for (long done = 0; done < settings.records; done += batch) {
      server::Transaction tx(db);
      for (long i = done; i < std::min(done + batch, settings.records); ++i) {
        std::string id = "seed-event-" + std::to_string(i);
        server::Millis start = *server::parseInstant("2026-01-01T00:00:00Z") +
                               (i * yearMinutes / std::max(1L, settings.records)) * server::kMillisPerMinute;
        std::string title = i % 97 == 0 ? "Dentist appointment" : bench::randomTitle(random);
        records.put("event", id,
                    Json{{"id", id},
                         {"calendar_id", calendar},
                         {"title", title},
                         {"notes", ""},
                         {"location", ""},
                         {"all_day", false},
                         {"start_at", server::formatInstant(start)},
                         {"end_at", server::formatInstant(start + 30 * server::kMillisPerMinute)},
                         {"timezone", "UTC"},
                         {"rrule", nullptr},
                         {"version", 1}});
      }
      tx.commit();
    }
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_load_bench: seeding failed: %s\n", e.what());
    return false;
  }
}

Figures runRounds(const Settings& settings, const std::string& binary) {
  Figures out;
  testing::TempDir dir;
  ServerProcess server;
  if (!server.start(binary, dir.path(), false) || server.token().empty()) {
    std::fprintf(stderr, "server_load_bench: %s did not start\n", binary.c_str());
    return out;
  }
  Target target{server.port(), server.token()};
  if (settings.logEntries > 0 || settings.records > 0) {
    server.stop();
    Clock::time_point start = Clock::now();
    if (!seed(dir.path() + "/elvane.db", settings)) return out;
    out["seeding s"] = millisOf(Clock::now() - start) / 1000;
    if (!server.start(binary, dir.path(), false)) return out;
    target.port = server.port();
  }
  StreamHerd herd;
  Clock::time_point opening = Clock::now();
  int open = herd.open(target, settings.streams);
  out["streams open"] = open;
  out["opening them s"] = millisOf(Clock::now() - opening) / 1000;
  meRound(settings, target, out);
  singleWriteRound(settings, target, herd, open, out);
  writersRound(settings, target, out);
  readsRound(settings, target, out);
  return out;
}

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int run(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = [&]() -> long { return i + 1 < argc ? std::atol(argv[++i]) : -1; };
    if (arg == "--server" && i + 1 < argc)
      settings.servers.push_back(argv[++i]);
    else if (arg == "--streams")
      settings.streams = static_cast<int>(number());
    else if (arg == "--writers")
      settings.writers = static_cast<int>(number());
    else if (arg == "--seconds")
      settings.seconds = static_cast<int>(number());
    else if (arg == "--log-entries")
      settings.logEntries = number();
    else if (arg == "--records")
      settings.records = number();
    else {
      std::fprintf(stderr, "server_load_bench: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (settings.streams < 0 || settings.writers < 1 || settings.seconds < 1 || settings.logEntries < 0 ||
      settings.records < 0) {
    std::fprintf(stderr,
                 "server_load_bench: counts must be whole numbers (writers and seconds at least 1)\n");
    return 2;
  }
  if (settings.servers.empty()) settings.servers.push_back(ELVANE_SERVER_PATH);
  raiseOpenFileLimit();

  std::vector<Figures> results;
  for (const std::string& binary : settings.servers) results.push_back(runRounds(settings, binary));
  testing::TempDir dir;
  double bare = bench::bareSqliteCommits(dir.path());
  for (Figures& f : results)
    if (auto writes = f.find("writes / s"); writes != f.end() && bare > 0)
      f["writes / bare SQLite %"] = 100 * writes->second / bare;

  std::printf("server_load_bench: %d streams, %d writers for %d s, %ld log entries, %ld records\n",
              settings.streams, settings.writers, settings.seconds, settings.logEntries, settings.records);
  for (std::size_t s = 0; s < settings.servers.size(); ++s)
    std::printf("  [%zu] %s\n", s + 1, settings.servers[s].c_str());
  std::vector<std::string> names;
  for (const Figures& f : results)
    for (const auto& [name, value] : f)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  for (const std::string& name : names) {
    std::printf("%-34s", name.c_str());
    for (const Figures& f : results) {
      auto it = f.find(name);
      if (it == f.end() || it->second < 0)
        std::printf("%14s", "-");
      else
        std::printf("%14.2f", it->second);
    }
    std::printf("\n");
  }
  std::printf("%-34s%14.0f\n", "bare SQLite commits / s", bare);
  return 0;
}

}  // namespace
}  // namespace elvane

int main(int argc, char** argv) { return elvane::run(argc, argv); }
