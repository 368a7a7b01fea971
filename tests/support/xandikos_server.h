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

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/dav_proxy.h"
#include "tests/support/radicale_server.h"
#include "tests/support/temp_dir.h"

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
    if (!process_.running()) {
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
    if (!process_.running()) {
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
    if (process_.running()) return;
    if (innerPort_ == 0) innerPort_ = ChildProcess::freeLoopbackPort();
    if (!proxy_) {
      proxy_ = std::make_unique<DavProxy>(innerPort_);
      proxy_->requireBasic(users_[0].name, users_[0].password);
    }
    process_.start({"/usr/bin/xandikos", "-d", dir_.path(), "-l", "127.0.0.1", "-p", std::to_string(innerPort_),
                    "--current-user-principal", "/" + users_[0].name + "/", "--autocreate"},
                   [this] { return direct("PROPFIND", "/" + users_[0].name + "/", "", {{"Depth", "0"}}).status == 207; });
    std::vector<std::function<void()>> pending = std::move(made_);
    for (auto& make : pending) make();
  }

  void stop() { process_.stop(); }

  bool running() const { return process_.running(); }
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
  ChildProcess process_{"xandikos"};
  int innerPort_ = 0;
};

}  // namespace elvane::testing
