// elvane-server: a local Elvane server for development, demos and end-to-end tests.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "server/http/http_api.h"
#include "server/jobs/nag_scheduler.h"
#include "server/api/quick_add/quick_add_parser.h"
#include "server/api/service.h"

namespace {

using namespace elvane::server;
using elvane::Json;

// Turns the command line into Options and runs one server process on one database file until it is
// told to stop. main blocks the ending signals before any thread exists, reads the arguments and
// hands them to run. run opens the database, binds the address, seeds and issues a token where
// needed, then stays in listen() while separate threads wait for signals, do calendar upkeep and
// send nags. These threads share one Service, so shutdown stops them before api and service are
// destroyed.
constexpr const char* kUsage =
    R"(Usage: elvane-server [OPTION]...

A local Elvane server: the JSON API under /v1 and its live stream, backed by
SQLite in DIR. Every request needs the API token the server printed when it
first started.

Options:
  --data DIR          where the database lives (default: $XDG_DATA_HOME/elvane-server,
                      else ~/.local/share/elvane-server); created when missing
  --listen HOST:PORT  address to listen on (default: 127.0.0.1:8787; port 0 picks a
                      free one). Keep it on loopback: the API speaks plain HTTP
  --demo              on a new data directory, fill in two weeks of sample calendars,
                      events, tasks and a trigger rule
  --new-token         print a new admin token (in addition to the existing ones)
                      and exit; use it when the first one is lost
  --timezone ZONE     IANA time zone of a new user (default: the machine's); event
                      times are written with its offset
  --calendar-refresh MINUTES
                      how often linked CalDAV calendars are read again (default: 5);
                      changes that could not reach a calendar are sent again every minute
  --tombstone-retention-days DAYS
                      how long the change log keeps deletes (default: 30); a client
                      away for longer reads everything again when it comes back
  --link-caldav URL   on start, link the CalDAV account at URL (user name and password
                      from ELVANE_CALDAV_USERNAME and ELVANE_CALDAV_PASSWORD) unless it
                      is linked already
  --gzip-loopback     send JSON answers to clients on this machine gzip-compressed
                      when they accept it, as to any other client (by default they go
                      plain, which is faster here); for measuring the compressed path
  --help              show this help
)";

// An empty timeZone makes run ask systemTimeZone(), and an empty linkCalDav means no account is
// linked. The defaults here are repeated in the usage text, so change both together.
struct Options {
  std::string dataDir;
  std::string host = "127.0.0.1";
  int port = 8787;
  bool demo = false;
  bool newToken = false;
  std::string timeZone;
  int calendarRefreshMinutes = 5;
  int tombstoneRetentionDays = 30;
  std::string linkCalDav;
  bool gzipOnLoopback = false;
};

// Links the CalDAV account named on the command line; one already linked is left as it is.
void linkCalDavAccount(Service& service, const std::string& url) {
  const char* user = std::getenv("ELVANE_CALDAV_USERNAME");
  const char* password = std::getenv("ELVANE_CALDAV_PASSWORD");
  if (user == nullptr || password == nullptr) {
    std::fprintf(stderr, "elvane-server: --link-caldav needs ELVANE_CALDAV_USERNAME and ELVANE_CALDAV_PASSWORD\n");
    return;
  }
  ApiAnswer answer = service.connectAccount(Json{{"provider", "caldav"},
                                                 {"flavor", "generic"},
                                                 {"server_url", url},
                                                 {"username", user},
                                                 {"password", password}});
  // 201 means newly linked. An account linked earlier passes silently, so the same command line
  // can serve for every start. Other failures are printed and the server starts anyway.
  if (answer.status == 201) {
    std::printf("elvane-server: linked the CalDAV account %s\n", answer.body.value("display_name", "").c_str());
  } else if (answer.body.value("code", "") != "already_linked") {
    std::fprintf(stderr, "elvane-server: could not link %s: %s\n", url.c_str(),
                 answer.body.value("detail", "").c_str());
  }
}

// A variable that is set but empty counts as unset. With neither one usable, the directory is
// relative to wherever the process was started.
std::string defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != 0)
    return std::string(xdg) + "/elvane-server";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    return std::string(home) + "/.local/share/elvane-server";
  return ".elvane-server";
}

// The machine's IANA zone, found where the C library and ICU look: TZ (a name
// or a path into the zone database, with or without a leading ':'), then the
// /etc/localtime link, then /etc/timezone; UTC when none names a known zone.
std::string systemTimeZone() {
  auto zoneIn = [](std::string text) -> std::string {
    if (!text.empty() && text.front() == ':') text.erase(0, 1);
    // The 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" becomes
    // "Europe/Paris". A plain name has no such part and is kept whole.
    if (size_t at = text.find("zoneinfo/"); at != std::string::npos) text = text.substr(at + 9);
    // The empty string tells the caller to move on to its next source.
    return isKnownZone(text) ? text : std::string();
  };
  if (const char* tz = std::getenv("TZ"); tz != nullptr)
    if (std::string zone = zoneIn(tz); !zone.empty()) return zone;
  // With the error code given, a missing file or one that is not a link sets ec rather than
  // throwing, and the search goes on to /etc/timezone.
  std::error_code ec;
  std::filesystem::path link = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec && link.string().find("zoneinfo/") != std::string::npos)
    if (std::string zone = zoneIn(link.string()); !zone.empty()) return zone;
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line))
    if (std::string zone = zoneIn(line); !zone.empty()) return zone;
  return "UTC";
}

// Writes to out once host and port have both passed, so a refused text leaves the options as they
// were.
bool parseListen(const std::string& text, Options& out) {
  // The last colon divides the two, because an IPv6 host has colons of its own: "[::1]:8787" gives
  // "[::1]" and 8787, and the brackets then come off to leave "::1".
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  try {
    // stoi throws on an empty or non-numeric port and on one too big for an int; the catch below
    // turns both into a plain false.
    int port = std::stoi(text.substr(colon + 1));
    if (port < 0 || port > 65535) return false;
    out.host = host;
    out.port = port;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Compares text and resolves no names. The result decides whether run prints its warning about
// unencrypted tokens; it does not stop the server from listening.
bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Every connection, a live stream included, holds a file descriptor: take as
// many as the system lets this process have, not the small default.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  // A process may raise its soft limit up to the hard one without privileges. If the call fails,
  // the server carries on with the limit it had.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int run(const Options& options) {
  raiseOpenFileLimit();
  std::error_code ec;
  std::filesystem::create_directories(options.dataDir, ec);
  if (ec) {
    std::fprintf(stderr, "elvane-server: cannot create %s: %s\n", options.dataDir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  ::chmod(options.dataDir.c_str(), 0700);
  ::umask(077);
  std::string path = options.dataDir + "/elvane.db";
  // This has to be asked before Database::open, which creates the file. The answer later decides
  // on seeding, and on whether a failed start may delete the database.
  bool isNew = !std::filesystem::exists(path);

  ServiceOptions serviceOptions;
  serviceOptions.timeZone = options.timeZone.empty() ? systemTimeZone() : options.timeZone;
  serviceOptions.parseQuickAdd = builtinQuickAddParser();
  // Options count in minutes and days, the service in milliseconds: 5 minutes becomes 300,000 and
  // 30 days 2,592,000,000.
  serviceOptions.calendarRefresh = options.calendarRefreshMinutes * kMillisPerMinute;
  serviceOptions.tombstoneRetention = options.tombstoneRetentionDays * kMillisPerDay;
  std::unique_ptr<Service> service;
  try {
    service = std::make_unique<Service>(Database::open(path), serviceOptions);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "elvane-server: cannot open the database: %s\n", e.what());
    return 1;
  }
  // The address first: a server that cannot listen leaves no new database behind and
  // prints no token, so the next start still seeds it and shows the token.
  HttpOptions httpOptions;
  httpOptions.gzipOnLoopback = options.gzipOnLoopback;
  auto api = std::make_unique<HttpApi>(*service, httpOptions);
  int port = options.port;
  // Issuing a token binds no port, so --new-token works while another process holds the address.
  if (!options.newToken) {
    if (port == 0)
      port = api->bindToAnyPort(options.host);
    else if (!api->bind(options.host, port))
      port = -1;
    // Both ways of binding report failure as a port that is not positive. After success, port
    // holds the real number, also when 0 was asked for.
    if (port <= 0) {
      std::fprintf(stderr, "elvane-server: cannot listen on %s:%d (is another server running?)\n",
                   options.host.c_str(), options.port);
      // api uses the service, so it goes first; the service goes before the files are removed, so
      // that the database is closed by then. A database that existed before this start is kept.
      api.reset();
      service.reset();
      if (isNew)
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
      return 1;
    }
  }
  // Seeding depends on the file being new, so --demo changes nothing in a directory that already
  // has a database.
  if (isNew) {
    if (options.demo)
      service->seedDemo();
    else
      service->seedStarter();
  }
  if (!service->hasTokens() || options.newToken) {
    std::string token = service->createToken("admin", {"write", "admin"});
    std::printf(
        "Admin token (shown only this once; the server keeps only its digest):\n\n    %s\n\n"
        "Paste it into the Elvane desktop app to sign in.\n",
        token.c_str());
    // Output to a pipe or file is buffered in blocks; without the flush, a program reading it
    // might not see the token until much later.
    std::fflush(stdout);
    if (options.newToken) return 0;
  }

  if (!options.linkCalDav.empty()) linkCalDavAccount(*service, options.linkCalDav);

  if (!isLoopback(options.host))
    std::fprintf(stderr, "elvane-server: warning: listening beyond loopback; tokens travel unencrypted.\n");
  // Prints the bound port rather than the requested one, which is how a caller using port 0 learns
  // where to connect.
  std::printf("elvane-server: listening on http://%s:%d (data in %s)\n", options.host.c_str(), port,
              options.dataDir.c_str());
  std::fflush(stdout);

  // SIGINT and SIGTERM end the server cleanly: one thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // sigwait needs these signals blocked, which main did before this thread began. The thread
  // refers to api, so it must be joined before api is destroyed.
  std::thread waiter([&api, signals] {
    int which = 0;
    sigwait(&signals, &which);
    api->stop();
  });
  // Linked calendars are read again, and writes still pending sent again, on a timer.
  std::mutex upkeepLock;
  std::condition_variable upkeepWake;
  bool stopping = false;
  std::thread upkeep([&] {
    std::unique_lock guard(upkeepLock);
    // wait_for returns the predicate's value: false after a minute without a stop, which runs a
    // round, and true once stopping is set, which ends the loop. The first round comes one minute
    // after the start.
    while (!upkeepWake.wait_for(guard, std::chrono::minutes(1), [&] { return stopping; })) {
      // The lock is released during the round so that shutdown can set stopping meanwhile. The
      // next wait checks the flag before sleeping, so a stop set during a round is noticed.
      guard.unlock();
      service->runCalendarUpkeep();
      guard.lock();
    }
  });
  // Nags and the digest go out on their own thread.
  auto nags = std::make_unique<NagScheduler>(*service);
  // Blocks here for the server's whole life, until the signal thread calls stop() or listening
  // ends on its own.
  api->listen();
  nags.reset();
  {
    // Setting the flag under the lock keeps it from falling between the upkeep thread's check and
    // its sleep, where the wake-up would be lost for up to a minute.
    std::scoped_lock guard(upkeepLock);
    stopping = true;
  }
  upkeepWake.notify_all();
  upkeep.join();
  // When listening ended on its own, release the waiting thread.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit this mask, so it must be set before the first one starts. A thread without it
  // could receive SIGTERM and end the process at once, skipping the orderly shutdown.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the client has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  Options options;
  options.dataDir = defaultDataDir();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value, so the loop does not read it as an option. Whatever follows is
    // taken, even text starting with dashes; at the end of the arguments the process exits with 2.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "elvane-server: %s needs a value\n%s", name, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--data") {
      options.dataDir = value("--data");
    } else if (arg == "--listen") {
      if (!parseListen(value("--listen"), options)) {
        std::fprintf(stderr, "elvane-server: --listen takes HOST:PORT\n");
        return 2;
      }
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--gzip-loopback") {
      options.gzipOnLoopback = true;
    } else if (arg == "--new-token") {
      options.newToken = true;
    } else if (arg == "--timezone") {
      options.timeZone = value("--timezone");
    } else if (arg == "--link-caldav") {
      options.linkCalDav = value("--link-caldav");
    } else if (arg == "--calendar-refresh") {
      options.calendarRefreshMinutes = std::atoi(value("--calendar-refresh"));
      // atoi gives 0 for text that does not start with a number, so "--calendar-refresh often" is
      // refused by the lower bound.
      if (options.calendarRefreshMinutes < 1 || options.calendarRefreshMinutes > 24 * 60) {
        std::fprintf(stderr, "elvane-server: --calendar-refresh takes 1 to 1440 minutes\n");
        return 2;
      }
    } else if (arg == "--tombstone-retention-days") {
      options.tombstoneRetentionDays = std::atoi(value("--tombstone-retention-days"));
      if (options.tombstoneRetentionDays < 1 || options.tombstoneRetentionDays > 3650) {
        std::fprintf(stderr, "elvane-server: --tombstone-retention-days takes 1 to 3650 days\n");
        return 2;
      }
    } else {
      // Command-line mistakes exit with 2, while failures inside run exit with 1, so a calling
      // script can tell them apart.
      std::fprintf(stderr, "elvane-server: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  return run(options);
}
