// RadicaleServer: a real CalDAV server (Debian's radicale) for tests, on a
// free loopback port with its own temporary storage folder, users file and
// rights file. It runs as a child process from start() until stop() or
// destruction; its storage and port survive a stop, so starting it again serves
// the same data at the same address.
//
//   RadicaleServer dav({{"alice", "secret"}}, {"holidays"});   // alice's "holidays" is read-only
//   dav.addCalendar("alice", "work", "Work", "#3d85c6");
//   dav.putObject("alice", "work", "standup.ics", ics);        // straight into the storage folder
//   dav.start();
//   auto r = dav.request("GET", "/alice/work/standup.ics", "alice", "secret");
//   std::string url = dav.baseUrl();                           // http://127.0.0.1:PORT
//   dav.stop();                                                // the calendar is down
//
// Calendars of the read-only names can be read by their owner and not
// written; every other calendar under the user's own folder is theirs to
// write. Requests go over real HTTP with Basic authentication.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "client/core/json.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_client.h"

namespace elvane::testing {

class RadicaleServer {
 public:
  struct User {
    std::string name;
    std::string password;
  };
  struct Reply {
    int status = 0;
    std::string body;
    std::string etag;
  };

  explicit RadicaleServer(std::vector<User> users, std::vector<std::string> readOnlyCalendars = {})
      : users_(std::move(users)) {
    namespace fs = std::filesystem;
    root_ = dir_.path();
    fs::create_directories(root_ + "/collections/collection-root");
    std::ofstream usersFile(root_ + "/users");
    for (const User& u : users_) {
      usersFile << u.name << ":" << u.password << "\n";
      fs::create_directories(root_ + "/collections/collection-root/" + u.name);
    }
    std::string readOnly;
    for (const std::string& slug : readOnlyCalendars) readOnly += (readOnly.empty() ? "" : "|") + slug;
    std::ofstream rights(root_ + "/rights");
    rights << "[root]\nuser: .+\ncollection:\npermissions: R\n\n"
           << "[principal]\nuser: .+\ncollection: {user}\npermissions: R\n\n";
    if (!readOnly.empty())
      rights << "[read-only]\nuser: .+\ncollection: {user}/(" << readOnly << ")\npermissions: r\n\n";
    rights << "[own]\nuser: .+\ncollection: {user}/[^/]+\npermissions: rw\n";
  }

  ~RadicaleServer() { stop(); }
  RadicaleServer(const RadicaleServer&) = delete;
  RadicaleServer& operator=(const RadicaleServer&) = delete;

  // A calendar collection written into the storage folder (before or while the server runs).
  void addCalendar(const std::string& user, const std::string& slug, const std::string& name,
                   const std::string& color) {
    std::string folder = collectionPath(user, slug);
    std::filesystem::create_directories(folder);
    std::ofstream props(folder + "/.Radicale.props");
    props << Json{{"C:supported-calendar-component-set", "VEVENT"},
                  {"D:displayname", name},
                  {"ICAL:calendar-color", color},
                  {"tag", "VCALENDAR"}}
                 .dump();
  }

  // An iCalendar object written into a calendar's storage folder.
  void putObject(const std::string& user, const std::string& slug, const std::string& name,
                 const std::string& ics) {
    std::ofstream file(collectionPath(user, slug) + "/" + name);
    file << ics;
  }

  // A new password for a user, at once (the users file is read on every sign-in).
  void setPassword(const std::string& user, const std::string& password) {
    for (User& u : users_)
      if (u.name == user) u.password = password;
    std::ofstream usersFile(root_ + "/users");
    for (const User& u : users_) usersFile << u.name << ":" << u.password << "\n";
  }

  void start() {
    if (process_.running()) return;
    if (port_ == 0) port_ = ChildProcess::freeLoopbackPort();
    std::string config = root_ + "/config";
    std::ofstream out(config);
    out << "[server]\nhosts = 127.0.0.1:" << port_ << "\n\n"
        << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << root_ << "/users\nhtpasswd_encryption = plain\n"
        << "delay = 0\n\n"
        << "[rights]\ntype = from_file\nfile = " << root_ << "/rights\n\n"
        // Radicale ages its sync tokens by their files' times, which come from the kernel's clock:
        // under a test clock set weeks ahead every token would look expired, so none expires here.
        << "[storage]\nfilesystem_folder = " << root_ << "/collections\nmax_sync_token_age = 315360000\n\n"
        << "[web]\ntype = none\n\n"
        << "[logging]\nlevel = error\n";
    out.close();
    process_.start({findProgram(), "--config", config}, [this] { return ChildProcess::accepting(port_); });
  }

  void stop() { process_.stop(); }

  static const char* name() { return "Radicale"; }
  std::string calendarPath(const std::string& user, const std::string& slug) const {
    return "/" + user + "/" + slug + "/";
  }
  std::string objectPath(const std::string& user, const std::string& slug, const std::string& object) const {
    return calendarPath(user, slug) + object;
  }

  bool running() const { return process_.running(); }
  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  Reply request(const std::string& method, const std::string& path, const std::string& user,
                const std::string& password, const std::string& body = {},
                const TestHttpClient::Headers& headers = {}) const {
    return send(port_, method, path, body, headers, user, password);
  }

  // A CalDAV request to a server on a loopback port, signed in with Basic
  // unless user is empty; a body without a type is sent as iCalendar.
  static Reply send(int port, const std::string& method, const std::string& path, const std::string& body,
                    const TestHttpClient::Headers& headers, const std::string& user, const std::string& password) {
    TestHttpClient client(port, std::chrono::seconds(20));
    TestHttpClient::Headers sent = headers;
    if (!user.empty()) sent.emplace("Authorization", basicAuthorization(user, password));
    std::string type;
    if (!body.empty() && sent.find("Content-Type") == sent.end()) type = "text/calendar; charset=utf-8";
    TestHttpClient::Reply result = client.send(method, path, sent, body, type);
    Reply reply;
    if (!result.ok()) return reply;
    reply.status = result.status;
    reply.body = result.body;
    reply.etag = result.header("ETag");
    return reply;
  }

 private:
  std::string collectionPath(const std::string& user, const std::string& slug) const {
    return root_ + "/collections/collection-root/" + user + "/" + slug;
  }

  static std::string findProgram() {
    for (const char* candidate : {"/usr/bin/radicale", "/usr/local/bin/radicale"})
      if (access(candidate, X_OK) == 0) return candidate;
    return "/usr/bin/radicale";
  }

  TempDir dir_;
  std::string root_;
  std::vector<User> users_;
  ChildProcess process_{"radicale"};
  int port_ = 0;
};

}  // namespace elvane::testing
