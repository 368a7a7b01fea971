// XandikosServer: a second real CalDAV server (Debian's xandikos) for tests,
// with the same use as RadicaleServer, so that a test can run against both.
//
//   XandikosServer dav({{"alice", "secret"}});
//   dav.addCalendar("alice", "work", "Work", "#3d85c6");
//   dav.putObject("alice", "work", "standup.ics", ics);
//   dav.start();
//   auto r = dav.request("GET", dav.objectPath("alice", "work", "standup.ics"), "alice", "secret");
//   dav.stop();                                    // the calendar is down (the proxy answers 502)
//
// Xandikos serves one person and asks for no sign-in of its own: it listens on
// a loopback port of its own behind a DavProxy that takes the first user's
// Basic credentials and answers 401 to others, as the reverse proxy in front
// of a real installation does. port() and baseUrl() are the proxy's. Calendars
// and objects are made over HTTP (MKCALENDAR, PUT) once the server runs; those
// named before start() are made by it. It keeps its storage across a stop, and
// a restart serves it on the same port. Read-only calendars are not offered.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/dav_proxy.h"
#include "tests/support/radicale_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace elvane::testing {

class XandikosServer {
 public:
  using User = RadicaleServer::User;
  using Reply = RadicaleServer::Reply;

  explicit XandikosServer(std::vector<User> users) : users_(std::move(users)) {
    if (users_.size() != 1) throw std::runtime_error("xandikos serves one user");
  }
  ~XandikosServer() { stop(); }
  XandikosServer(const XandikosServer&) = delete;
  XandikosServer& operator=(const XandikosServer&) = delete;

  static const char* name() { return "Xandikos"; }

  std::string calendarPath(const std::string& user, const std::string& slug) const {
    return "/" + user + "/calendars/" + slug + "/";
  }
  std::string objectPath(const std::string& user, const std::string& slug, const std::string& object) const {
    return calendarPath(user, slug) + object;
  }

  void addCalendar(const std::string& user, const std::string& slug, const std::string& name,
                   const std::string& color) {
    if (pid_ <= 0) {
      made_.push_back([=, this] { addCalendar(user, slug, name, color); });
      return;
    }
    std::string body = R"(<?xml version="1.0" encoding="utf-8"?>
<c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="http://apple.com/ns/ical/">
  <d:set><d:prop><d:displayname>)" +
                       name + "</d:displayname><a:calendar-color>" + color + R"(</a:calendar-color>
    <c:supported-calendar-component-set><c:comp name="VEVENT"/></c:supported-calendar-component-set>
  </d:prop></d:set>
</c:mkcalendar>)";
    Reply made = direct("MKCALENDAR", calendarPath(user, slug), body, {{"Content-Type", "application/xml"}});
    if (made.status != 201) throw std::runtime_error("xandikos: MKCALENDAR answered " + std::to_string(made.status));
  }

  void putObject(const std::string& user, const std::string& slug, const std::string& name,
                 const std::string& ics) {
    if (pid_ <= 0) {
      made_.push_back([=, this] { putObject(user, slug, name, ics); });
      return;
    }
    Reply put = direct("PUT", objectPath(user, slug, name), ics, {});
    if (put.status != 201 && put.status != 204)
      throw std::runtime_error("xandikos: PUT answered " + std::to_string(put.status) + " " + put.body);
  }

  void setPassword(const std::string& user, const std::string& password) {
    for (User& u : users_)
      if (u.name == user) u.password = password;
    if (proxy_) proxy_->requireBasic(users_[0].name, users_[0].password);
  }

  void start() {
    if (pid_ > 0) return;
    if (innerPort_ == 0) innerPort_ = RadicaleServer::freePort();
    std::string program = "/usr/bin/xandikos";
    if (access(program.c_str(), X_OK) != 0)
      throw std::runtime_error("xandikos is not installed (scripts/install-deps.sh installs it)");
    std::vector<std::string> args = {program,        "-d", dir_.path(), "-l", "127.0.0.1", "-p",
                                     std::to_string(innerPort_), "--current-user-principal",
                                     "/" + users_[0].name + "/", "--autocreate"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start xandikos");
    }
    if (!proxy_) {
      proxy_ = std::make_unique<DavProxy>(innerPort_);
      proxy_->requireBasic(users_[0].name, users_[0].password);
    }
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("xandikos exited at start");
      }
      if (direct("PROPFIND", "/" + users_[0].name + "/", "", {{"Depth", "0"}}).status == 207) {
        std::vector<std::function<void()>> pending = std::move(made_);
        for (auto& make : pending) make();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error("xandikos did not start answering");
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool running() const { return pid_ > 0; }
  int port() const { return proxy_ ? proxy_->port() : 0; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // A request through the proxy, as a client of the installation makes it.
  Reply request(const std::string& method, const std::string& path, const std::string& user,
                const std::string& password, const std::string& body = {},
                const TestHttpClient::Headers& headers = {}) const {
    return RadicaleServer::send(port(), method, path, body, headers, user, password);
  }

 private:
  Reply direct(const std::string& method, const std::string& path, const std::string& body,
               const TestHttpClient::Headers& headers) const {
    return RadicaleServer::send(innerPort_, method, path, body, headers, "", "");
  }

  TempDir dir_;
  std::vector<User> users_;
  std::vector<std::function<void()>> made_;
  std::unique_ptr<DavProxy> proxy_;
  pid_t pid_ = -1;
  int innerPort_ = 0;
};

}  // namespace elvane::testing
