/*
 * Speaks CalDAV through libcurl and reads the XML answers with libxml2: it finds an account's
 * calendars, lists what changed in one, and fetches, writes and deletes single event objects.
 * Requests go through send, and outcomeOf sorts the result into a DavOutcome; those answered in
 * XML go through davRequest, which adds the parsed responses. For a sync, readChanges takes
 * everything at once the first time and later fetches only objects whose ETag differs. Apart from
 * the one-time library setup nothing is kept between calls, so the caller stores the version and
 * ETags and hands them back.
 */
#include "server/calendars/caldav_client.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace elvane::server {
namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";
constexpr const char* kAppleIcal = "http://apple.com/ns/ical/";
constexpr const char* kCalendarServer = "http://calendarserver.org/ns/";
// Limits both the body collected and the text parsed; it also keeps the size within the int that
// xmlReadMemory takes.
constexpr std::size_t kMaxAnswer = 32 * 1024 * 1024;

// Global setup of libcurl is not thread-safe in every build, so call_once lets one thread do it
// while others making their first request wait.
void initialiseLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
  });
}

// What came of one HTTP exchange. When reached is false, status stays 0 and error says why; body
// may then hold part of an answer.
struct HttpAnswer {
  bool reached = false;
  std::string error;  // when not reached
  long status = 0;
  std::string body;
  std::string etag;
  std::string retryAfter;
  bool digestOffered = false;  // a 401 that asks for Digest credentials
  std::string effectiveUrl;
};

// libcurl's write callback. Returning fewer bytes than were offered makes libcurl stop with
// CURLE_WRITE_ERROR, which sendOnce reports as an answer that is too large. A body of exactly 32
// MB still passes.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  if (body->size() + bytes > kMaxAnswer) return 0;
  body->append(data, bytes);
  return bytes;
}

// The value of a header line when it is the named header ("ETag: \"x\"\r\n" for "etag").
std::optional<std::string> headerValue(const std::string& line, const char* name) {
  size_t length = std::strlen(name);
  // The colon must follow the name directly, so "etag" doesn't match a longer name that begins the
  // same way. The size test comes first to keep the index within the line.
  if (line.size() <= length || line[length] != ':' || strncasecmp(line.c_str(), name, length) != 0)
    return std::nullopt;
  std::string value = line.substr(length + 1);
  size_t a = value.find_first_not_of(" \t");
  size_t b = value.find_last_not_of(" \t\r\n");
  // A header that is present but blank gives an empty string, not nullopt.
  return a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
}

// libcurl's header callback, called once for each complete header line, status lines included.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<HttpAnswer*>(user);
  size_t bytes = size * count;
  std::string line(data, bytes);
  // A new status line starts the headers of the next answer (after a redirect or a challenge).
  if (line.rfind("HTTP/", 0) == 0) {
    answer->etag.clear();
    answer->retryAfter.clear();
    answer->digestOffered = false;
  }
  // A server may send one such header for each scheme, so a Digest offer must survive a Basic line
  // that comes after it.
  if (std::optional<std::string> challenge = headerValue(line, "www-authenticate"))
    answer->digestOffered = answer->digestOffered || strncasecmp(challenge->c_str(), "digest", 6) == 0;
  if (std::optional<std::string> etag = headerValue(line, "etag")) answer->etag = *etag;
  if (std::optional<std::string> retry = headerValue(line, "retry-after")) answer->retryAfter = *retry;
  return bytes;
}

// Makes the request with one authentication scheme, on a handle of its own. Any HTTP status counts
// as reached, 401 and 500 included; only a transport failure or an oversized answer doesn't.
HttpAnswer sendOnce(const std::string& method, const std::string& url, const DavAccess& access,
                    const std::vector<std::string>& headers, const std::string& body, bool digest) {
  HttpAnswer out;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "Could not start a request.";
    return out;
  }
  CURL* c = curl.get();
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, curl_slist_free_all);
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, access.timeoutSeconds);
  // Connecting gets at most 10 seconds of the total: a timeout of 30 gives 10, one of 5 gives 5.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, access.timeoutSeconds < 10 ? access.timeoutSeconds : 10L);
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "elvane-server");
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC));
  curl_easy_setopt(c, CURLOPT_USERNAME, access.username.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, access.password.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  // A PUT sets the body even when it is empty, so that it still goes out as a request with a body
  // of length 0. libcurl doesn't copy CURLOPT_POSTFIELDS: body has to outlive curl_easy_perform,
  // as it does here.
  if (!body.empty() || method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_WRITE_ERROR) {
    // Only collect() refuses what it is given: the answer went past kMaxAnswer.
    out.error = "The answer from " + originOf(url) + " is larger than " + std::to_string(kMaxAnswer / (1024 * 1024)) +
                " MB.";
    return out;
  }
  if (rc != CURLE_OK) {
    // libcurl doesn't fill the error buffer for every failure; the general text for the code
    // stands in when it is empty. Only the origin is named, which leaves out any credentials in
    // the address.
    out.error = std::string("Couldn't reach ") + originOf(url) + ": " +
                (errorText[0] != 0 ? errorText : curl_easy_strerror(rc));
    return out;
  }
  out.reached = true;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  // The address after redirects, against which the hrefs in the answer are read. The string
  // belongs to the handle, so it is copied before the handle is released.
  out.effectiveUrl = effective != nullptr ? effective : url;
  return out;
}

// One request with Basic credentials; again with Digest when the server refuses them and asks for that.
HttpAnswer send(const std::string& method, const std::string& url, const DavAccess& access,
                const std::vector<std::string>& headers, const std::string& body) {
  initialiseLibraries();
  HttpAnswer answer = sendOnce(method, url, access, headers, body, false);
  // A 401 without a Digest offer is final and goes back as it is. The second attempt repeats the
  // whole request, body included.
  if (answer.reached && answer.status == 401 && answer.digestOffered)
    return sendOnce(method, url, access, headers, body, true);
  return answer;
}

// The address an href names, read against the address it came from.
std::string resolve(const std::string& base, const std::string& href) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return href;
  // Setting a URL on a handle that already holds one resolves it as a relative reference:
  // "/work/a.ics" keeps the base's scheme and host and replaces its path, while a full address
  // replaces everything. When libcurl can't parse either one, the href is returned unchanged.
  if (curl_url_set(u.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK) return href;
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return href;
  std::string text = out;
  curl_free(out);
  return text;
}

// A short reason from a refusal's body: its text when it is short plain text, else the status.
std::string reasonOf(const HttpAnswer& answer) {
  std::string body = answer.body;
  size_t a = body.find_first_not_of(" \t\r\n");
  size_t b = body.find_last_not_of(" \t\r\n");
  body = a == std::string::npos ? std::string() : body.substr(a, b - a + 1);
  // A '<' is taken as a sign of an HTML or XML page, which is no use in a message. "No access"
  // with a 403 becomes "No access (403)".
  bool plain = !body.empty() && body.size() <= 200 && body.find('<') == std::string::npos;
  std::string status = "(" + std::to_string(answer.status) + ")";
  return plain ? body + " " + status : "The calendar server refused the request " + status + ".";
}

// A Retry-After value ("120", or an HTTP date) as seconds from now, at most a day; 0 when absent.
long retryAfterSeconds(const std::string& value) {
  constexpr long kDay = 24 * 60 * 60;
  if (value.empty()) return 0;
  long seconds = 0;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    // A day is 86400 seconds, five digits, so seven digits or more are capped without calling
    // std::stol, which throws on a number too large for a long.
    seconds = value.size() > 6 ? kDay : std::stol(value);
  } else {
    time_t at = curl_getdate(value.c_str(), nullptr);
    // curl_getdate gives -1 for a date it can't read, which counts as no wait. A date in the past
    // makes the difference negative, and the last line turns that into 0.
    seconds = at < 0 ? 0 : static_cast<long>(at - time(nullptr));
  }
  return seconds < 0 ? 0 : std::min(seconds, kDay);
}

// Sorts an answer into the failures that callers act on. A 2xx leaves the outcome as constructed,
// which means success; an exchange that was not reached is handled first, as its status is 0.
DavOutcome outcomeOf(const HttpAnswer& answer) {
  DavOutcome out;
  out.status = static_cast<int>(answer.status);
  if (!answer.reached) {
    out.failure = DavFailure::Network;
    out.message = answer.error;
    return out;
  }
  if (answer.status >= 200 && answer.status <= 299) return out;
  if (answer.status == 401) {
    out.failure = DavFailure::Auth;
    out.message = "The calendar server refused the user name or password.";
  } else if ((answer.status >= 500 && answer.status != 501) || answer.status == 429) {
    // 501 says the method is not implemented at all: that is no passing trouble.
    out.failure = DavFailure::Unavailable;
    out.message = originOf(answer.effectiveUrl) + " is unavailable for now (" + std::to_string(answer.status) + ").";
    out.retryAfterSeconds = retryAfterSeconds(answer.retryAfter);
  } else if (answer.status == 412 || answer.status == 409) {
    // 412 is how a server answers a failed If-Match or If-None-Match, the conditions that
    // putObject and deleteObject send.
    out.failure = DavFailure::Conflict;
    out.message = "The calendar answered: " + reasonOf(answer);
  } else if (answer.status == 404 || answer.status == 410) {
    // The message speaks of an event, which fits requests for single objects; davRequest replaces
    // this failure with its own for calendars and accounts.
    out.failure = DavFailure::Missing;
    out.message = "The event is no longer on the calendar (" + std::to_string(answer.status) + ").";
  } else {
    out.failure = DavFailure::Refused;
    out.message = reasonOf(answer);
  }
  return out;
}

// Multistatus answers, read with libxml2 by namespace and local name.

using XmlDoc = std::unique_ptr<xmlDoc, void (*)(xmlDoc*)>;

// Null for empty, oversized or malformed text; responsesOf takes a null document and gives no
// responses. XML_PARSE_NONET keeps the parser from loading anything over the network on behalf of
// the document.
XmlDoc parseXml(const std::string& text) {
  initialiseLibraries();
  if (text.empty() || text.size() > kMaxAnswer) return XmlDoc(nullptr, xmlFreeDoc);
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                xmlFreeDoc);
}

// Compares the namespace address and not the prefix, because each server picks its own prefixes:
// <D:href> and <href xmlns="DAV:"> are the same element.
bool is(const xmlNode* n, const char* ns, const char* name) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Looks at direct children only. A null parent gives null, so lookups can be nested without a
// check at each step, as in child(r.prop(...), ...).
const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
  if (n == nullptr) return nullptr;
  for (const xmlNode* c = n->children; c != nullptr; c = c->next)
    if (is(c, ns, name)) return c;
  return nullptr;
}

std::vector<const xmlNode*> children(const xmlNode* n, const char* ns, const char* name) {
  std::vector<const xmlNode*> out;
  if (n == nullptr) return out;
  for (const xmlNode* c = n->children; c != nullptr; c = c->next)
    if (is(c, ns, name)) out.push_back(c);
  return out;
}

// Trimmed, since servers may indent their XML and an href or ETag with line breaks around it would
// match nothing. A missing element reads as empty text.
std::string textOf(const xmlNode* n) {
  if (n == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(n);
  if (content == nullptr) return {};
  std::string out = reinterpret_cast<const char*>(content);
  xmlFree(content);
  size_t a = out.find_first_not_of(" \t\r\n");
  size_t b = out.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

// One <response>: its href and the properties of its successful propstat.
struct DavResponse {
  std::string href;
  std::string status;  // the response's own status line, when it has one (a removed member: 404)
  // These point into the parsed document and are valid only as long as it lives, which is why
  // Multistatus holds both.
  std::vector<const xmlNode*> props;  // the <prop> elements with a 2xx status
  // The first match over all successful propstats, since a server may spread the properties over
  // several.
  const xmlNode* prop(const char* ns, const char* name) const {
    for (const xmlNode* p : props)
      if (const xmlNode* found = child(p, ns, name)) return found;
    return nullptr;
  }
};

std::vector<DavResponse> responsesOf(const xmlDoc* doc) {
  std::vector<DavResponse> out;
  const xmlNode* root = doc != nullptr ? xmlDocGetRootElement(const_cast<xmlDoc*>(doc)) : nullptr;
  if (!is(root, kDav, "multistatus")) return out;
  for (const xmlNode* r : children(root, kDav, "response")) {
    DavResponse response;
    response.href = textOf(child(r, kDav, "href"));
    response.status = textOf(child(r, kDav, "status"));
    for (const xmlNode* ps : children(r, kDav, "propstat")) {
      std::string status = textOf(child(ps, kDav, "status"));
      // Finds the class of the code in a status line: "HTTP/1.1 200 OK" contains " 2", "HTTP/1.1
      // 404 Not Found" doesn't. Properties the server lacks come back as empty elements under a
      // 404 and must not pass for values.
      if (status.find(" 2") == std::string::npos) continue;
      if (const xmlNode* prop = child(ps, kDav, "prop")) response.props.push_back(prop);
    }
    out.push_back(std::move(response));
  }
  return out;
}

// A WebDAV answer in all its stages. The nodes in responses belong to doc; moving the struct is
// fine, as doc only hands over its pointer.
struct Multistatus {
  DavOutcome outcome;
  HttpAnswer answer;
  XmlDoc doc{nullptr, xmlFreeDoc};
  std::vector<DavResponse> responses;
};

// Sends an XML request and parses what comes back. After an ok outcome there is at least one
// response, so callers may use responses.front() without a check.
Multistatus davRequest(const std::string& method, const std::string& url, const DavAccess& access,
                       const char* depth, const std::string& body) {
  Multistatus out;
  out.answer = send(method, url, access,
                    {std::string("Depth: ") + depth, "Content-Type: application/xml; charset=utf-8"}, body);
  out.outcome = outcomeOf(out.answer);
  if (!out.outcome.ok()) {
    // A 404 or 403 here means the address doesn't serve CalDAV, and discoverCalendars goes on to
    // try another on NotCalDav. Auth, Network, Unavailable and Conflict pass through unchanged.
    if (out.outcome.failure == DavFailure::Missing || out.outcome.failure == DavFailure::Refused) {
      out.outcome.failure = DavFailure::NotCalDav;
      out.outcome.message =
          originOf(url) + " did not answer as a CalDAV server (" + std::to_string(out.answer.status) + ").";
    }
    return out;
  }
  out.doc = parseXml(out.answer.body);
  out.responses = responsesOf(out.doc.get());
  // A 207 without responses ends here as well. Where an empty result is a normal one, the caller
  // recognises it by the status 207 and treats it as success.
  if (out.answer.status != 207 || out.responses.empty()) {
    out.outcome.failure = DavFailure::NotCalDav;
    out.outcome.message = originOf(url) + " is not a CalDAV server.";
  }
  return out;
}

// Asks for three properties at once so that findHome can stop after one request when the address
// is a calendar or names the home itself.
constexpr const char* kFindPrincipal = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
  <d:prop><d:current-user-principal/><c:calendar-home-set/><d:resourcetype/></d:prop>
</d:propfind>)";

constexpr const char* kFindHome = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
  <d:prop><c:calendar-home-set/></d:prop>
</d:propfind>)";

constexpr const char* kListCalendars = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="http://apple.com/ns/ical/">
  <d:prop>
    <d:resourcetype/><d:displayname/><a:calendar-color/>
    <c:supported-calendar-component-set/><d:current-user-privilege-set/>
  </d:prop>
</d:propfind>)";

constexpr const char* kCalendarVersion = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:" xmlns:cs="http://calendarserver.org/ns/">
  <d:prop><cs:getctag/><d:sync-token/></d:prop>
</d:propfind>)";

constexpr const char* kListEtags = R"(<?xml version="1.0" encoding="utf-8"?>
<d:propfind xmlns:d="DAV:">
  <d:prop><d:getetag/><d:resourcetype/></d:prop>
</d:propfind>)";

// Sync tokens and object paths are put into request bodies as text; a bare '&' or '<' in one would
// make the body malformed.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

// Asks for what changed since the token. Level 1 limits the report to direct members of the
// calendar.
std::string syncCollection(const std::string& token) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<d:sync-collection xmlns:d="DAV:">
  <d:sync-token>)" +
         xmlEscaped(token) + R"(</d:sync-token>
  <d:sync-level>1</d:sync-level>
  <d:prop><d:getetag/></d:prop>
</d:sync-collection>)";
}

// "/alice/work/standup.ics" of "http://host:5232/alice/work/standup.ics".
std::string pathOf(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  char* path = nullptr;
  // Flags of 0 leave percent-encoding as it stands, so the path goes back to the server in the
  // spelling it came in. Query and fragment are dropped; an address that can't be parsed is
  // returned whole.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK)
    return url;
  std::string out = path;
  curl_free(path);
  return out;
}

// Two addresses of one resource, a collection's trailing slash aside.
bool sameAddress(std::string a, std::string b) {
  while (!a.empty() && a.back() == '/') a.pop_back();
  while (!b.empty() && b.back() == '/') b.pop_back();
  // Compares the text only: "/work/" equals "/work", but two spellings of one percent-encoded
  // character differ.
  return a == b;
}

bool isCalendar(const DavResponse& r) {
  return child(r.prop(kDav, "resourcetype"), kCalDav, "calendar") != nullptr;
}

// A calendar that holds events: one whose component set names VEVENT, or that gives none.
bool holdsEvents(const DavResponse& r) {
  const xmlNode* set = r.prop(kCalDav, "supported-calendar-component-set");
  if (set == nullptr || set->children == nullptr) return true;
  // A set that names components but not VEVENT, such as a task list with VTODO alone, ends in
  // false and is left out of the calendars.
  for (const xmlNode* comp : children(set, kCalDav, "comp")) {
    xmlChar* name = xmlGetProp(comp, reinterpret_cast<const xmlChar*>("name"));
    bool event = name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "VEVENT") == 0;
    xmlFree(name);
    if (event) return true;
  }
  return false;
}

bool grantsWrite(const DavResponse& r) {
  const xmlNode* set = r.prop(kDav, "current-user-privilege-set");
  if (set == nullptr) return true;  // a server that does not say lets the write itself decide
  // Each <privilege> wraps one element named after the right. Any of the three is enough; a set
  // that grants only "read" gives false.
  for (const xmlNode* p : children(set, kDav, "privilege"))
    for (const char* name : {"all", "write", "write-content"})
      if (child(p, kDav, name) != nullptr) return true;
  return false;
}

// "#3d85c6ff" (Apple's colours carry alpha) becomes "#3d85c6".
std::string colorOf(const DavResponse& r) {
  std::string color = textOf(r.prop(kAppleIcal, "calendar-color"));
  // Nine characters are "#rrggbbaa", cut to seven. The short form "#abc" is kept as it is, and
  // anything else, such as "red", becomes empty.
  if (color.size() == 9 && color[0] == '#') color.resize(7);
  bool ok = (color.size() == 7 || color.size() == 4) && color[0] == '#';
  for (size_t i = 1; ok && i < color.size(); ++i)
    ok = std::isxdigit(static_cast<unsigned char>(color[i])) != 0;
  return ok ? color : std::string();
}

DavCalendar calendarOf(const DavResponse& r, const std::string& base) {
  DavCalendar c;
  c.url = resolve(base, r.href);
  c.name = textOf(r.prop(kDav, "displayname"));
  // Without a display name the last segment of the path serves: "/alice/work/" gives "work". If
  // the path has no slash left, rfind gives npos, npos + 1 is 0, and the whole path is taken.
  if (c.name.empty()) {
    std::string path = r.href;
    while (!path.empty() && path.back() == '/') path.pop_back();
    c.name = path.substr(path.rfind('/') + 1);
  }
  c.color = colorOf(r);
  c.writable = grantsWrite(r);
  return c;
}

// The calendar home of the account at that address, or the address itself when it is a calendar.
struct HomeFound {
  DavOutcome outcome;
  std::string home;
  bool isCalendar = false;
};

// Takes one request, or two when the address only names a principal: that principal is then asked
// for the calendar home.
HomeFound findHome(const std::string& start, const DavAccess& access) {
  HomeFound out;
  Multistatus first = davRequest("PROPFIND", start, access, "0", kFindPrincipal);
  if (!first.outcome.ok()) {
    out.outcome = first.outcome;
    return out;
  }
  // Redirects may have led to another host or path, so hrefs are read against the final address
  // and not against start.
  const std::string& base = first.answer.effectiveUrl;
  const DavResponse& r = first.responses.front();
  if (isCalendar(r)) {
    out.home = resolve(base, r.href);
    out.isCalendar = true;
    return out;
  }
  if (const xmlNode* home = child(r.prop(kCalDav, "calendar-home-set"), kDav, "href")) {
    out.home = resolve(base, textOf(home));
    return out;
  }
  const xmlNode* principal = child(r.prop(kDav, "current-user-principal"), kDav, "href");
  if (principal == nullptr) {
    // The status is 0 because the HTTP exchange itself succeeded. NotCalDav lets discoverCalendars
    // try the well-known address next.
    out.outcome = {DavFailure::NotCalDav, 0, originOf(start) + " did not name a calendar account."};
    return out;
  }
  std::string principalUrl = resolve(base, textOf(principal));
  Multistatus second = davRequest("PROPFIND", principalUrl, access, "0", kFindHome);
  if (!second.outcome.ok()) {
    out.outcome = second.outcome;
    return out;
  }
  const xmlNode* home = child(second.responses.front().prop(kCalDav, "calendar-home-set"), kDav, "href");
  if (home == nullptr) {
    out.outcome = {DavFailure::NotCalDav, 0, originOf(start) + " did not name a calendar home."};
    return out;
  }
  out.home = resolve(second.answer.effectiveUrl, textOf(home));
  return out;
}

DavObjects objectsOf(const Multistatus& m) {
  DavObjects out;
  out.outcome = m.outcome;
  for (const DavResponse& r : m.responses) {
    const xmlNode* data = r.prop(kCalDav, "calendar-data");
    // A response without data, such as an object that no longer exists, is left out and is no
    // failure.
    if (data == nullptr) continue;
    DavObject o;
    o.url = resolve(m.answer.effectiveUrl, r.href);
    o.etag = textOf(r.prop(kDav, "getetag"));
    // Read directly and not through textOf, which would trim the calendar text; the object is
    // passed on as the server sent it.
    xmlChar* content = xmlNodeGetContent(data);
    o.ics = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    out.objects.push_back(std::move(o));
  }
  return out;
}

// The calendar's ctag and sync token into out.version; false with out.outcome when it failed.
bool readVersion(const std::string& calendarUrl, const DavAccess& access, DavListing& out) {
  Multistatus version = davRequest("PROPFIND", calendarUrl, access, "0", kCalendarVersion);
  if (!version.outcome.ok()) {
    out.outcome = version.outcome;
    return false;
  }
  const DavResponse& self = version.responses.front();
  // Either value stays empty when the server doesn't support it; listChanges never counts two
  // empty values as equal.
  out.version.ctag = textOf(self.prop(kCalendarServer, "getctag"));
  out.version.syncToken = textOf(self.prop(kDav, "sync-token"));
  return true;
}

// A calendar read for the first time: its version, then every object holding an event with its
// data in one request (calendar-query without a time range).
DavChanges readWhole(const std::string& calendarUrl, const DavAccess& access) {
  DavChanges out;
  // The version is read before the objects. A change made between the two requests then leaves a
  // version older than the calendar, and the next sync sees a difference; the other way round it
  // would be missed.
  if (!readVersion(calendarUrl, access, out.listing)) return out;
  Multistatus m = davRequest("REPORT", calendarUrl, access, "1", R"(<?xml version="1.0" encoding="utf-8"?>
<c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
  <d:prop><d:getetag/><c:calendar-data/></d:prop>
  <c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"/></c:comp-filter></c:filter>
</c:calendar-query>)");
  // An empty calendar answers a multistatus without responses.
  if (m.outcome.failure == DavFailure::NotCalDav && m.answer.status == 207) m.outcome = DavOutcome{};
  DavObjects got = objectsOf(m);
  out.listing.outcome = got.outcome;
  out.listing.complete = true;
  for (const DavObject& o : got.objects) out.listing.entries.push_back({o.url, o.etag});
  out.objects = std::move(got.objects);
  return out;
}

}  // namespace

std::string originOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t hostStart = scheme + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority =
      url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  // Drops a user part so that credentials don't show up in messages: "user@host:5232" becomes
  // "host:5232". The last '@' counts, as a user name may contain one itself.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string name = url.substr(0, scheme);
  // Lowers the scheme only, ASCII letters alone; the host keeps its case. Text without "://" has
  // already been returned unchanged.
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return name + "://" + authority;
}

// Keeps the port, if there is one: "host:5232".
std::string hostOf(const std::string& url) {
  std::string origin = originOf(url);
  size_t scheme = origin.find("://");
  return scheme == std::string::npos ? origin : origin.substr(scheme + 3);
}

DavDiscovery discoverCalendars(const std::string& serverUrl, const DavAccess& access) {
  DavDiscovery out;
  HomeFound home = findHome(serverUrl, access);
  // Only an address that doesn't speak CalDAV is worth a second try. A refused password or an
  // unreachable server is reported as it is.
  if (!home.outcome.ok() && home.outcome.failure == DavFailure::NotCalDav) {
    HomeFound known = findHome(originOf(serverUrl) + "/.well-known/caldav", access);
    // The second result replaces the first when it succeeded or failed in a more telling way, such
    // as a refused password. Otherwise the first error stays, which concerns the address that was
    // given.
    if (known.outcome.ok() || known.outcome.failure != DavFailure::NotCalDav) home = known;
  }
  if (!home.outcome.ok()) {
    out.outcome = home.outcome;
    return out;
  }
  // Depth 1 lists the members of a home. When the address is itself a calendar its members are
  // events, so depth 0 asks about the calendar alone.
  Multistatus listed = davRequest("PROPFIND", home.home, access, home.isCalendar ? "0" : "1", kListCalendars);
  if (!listed.outcome.ok()) {
    out.outcome = listed.outcome;
    return out;
  }
  // The listing also contains the home itself and other collections; isCalendar sorts them out.
  for (const DavResponse& r : listed.responses)
    if (isCalendar(r) && holdsEvents(r)) out.calendars.push_back(calendarOf(r, listed.answer.effectiveUrl));
  return out;
}

// Finds what changed at the lowest cost the server allows: the version alone, then a sync report,
// then a listing of all ETags. Object data is not fetched here.
DavListing listChanges(const std::string& calendarUrl, const DavAccess& access, const DavVersion& known) {
  DavListing out;
  // 1. The calendar's version.
  if (!readVersion(calendarUrl, access, out)) return out;
  bool sameToken = !known.syncToken.empty() && known.syncToken == out.version.syncToken;
  bool sameTag = !known.ctag.empty() && known.ctag == out.version.ctag;
  // The ctag decides only when the server gives no sync token. With a token present and different,
  // an equal ctag doesn't make the calendar unchanged.
  if (sameToken || (out.version.syncToken.empty() && sameTag)) {
    out.unchanged = true;
    return out;
  }

  // 2. The changes since the known token.
  if (!known.syncToken.empty() && !out.version.syncToken.empty()) {
    Multistatus changes = davRequest("REPORT", calendarUrl, access, "0", syncCollection(known.syncToken));
    bool noChanges = changes.outcome.failure == DavFailure::NotCalDav && changes.answer.status == 207;
    if (changes.outcome.ok() || noChanges) {
      const xmlNode* root = changes.doc ? xmlDocGetRootElement(changes.doc.get()) : nullptr;
      std::string token = textOf(child(root, kDav, "sync-token"));
      // The report's token marks the state that its changes lead up to, so it replaces the one
      // read a request earlier.
      if (!token.empty()) out.version.syncToken = token;
      for (const DavResponse& r : changes.responses) {
        std::string url = resolve(changes.answer.effectiveUrl, r.href);
        // A removed object carries 404 as the status of its whole response, not within a propstat.
        if (r.status.find(" 404") != std::string::npos) {
          out.removed.push_back(url);
          continue;
        }
        std::string etag = textOf(r.prop(kDav, "getetag"));
        if (!etag.empty() && !sameAddress(url, calendarUrl)) out.entries.push_back({url, etag});
      }
      // complete is not set on this path: entries holds changed objects only, so one that isn't
      // named has not been removed.
      return out;
    }
    // These failures would meet the full listing as well, so they end the call. Others lead on to
    // it.
    if (changes.outcome.failure == DavFailure::Network || changes.outcome.failure == DavFailure::Auth ||
        changes.outcome.failure == DavFailure::Unavailable) {
      out.outcome = changes.outcome;
      return out;
    }
    // A token the server no longer takes: the whole listing instead.
  }

  // 3. Every object's ETag.
  Multistatus listing = davRequest("PROPFIND", calendarUrl, access, "1", kListEtags);
  if (!listing.outcome.ok()) {
    out.outcome = listing.outcome;
    return out;
  }
  // entries now names every object, so one the caller knows and doesn't find here is gone; removed
  // stays empty on this path.
  out.complete = true;
  for (const DavResponse& r : listing.responses) {
    std::string url = resolve(listing.answer.effectiveUrl, r.href);
    std::string etag = textOf(r.prop(kDav, "getetag"));
    bool collection = child(r.prop(kDav, "resourcetype"), kDav, "collection") != nullptr;
    // The calendar itself and any collections inside it may have ETags too, but they are not event
    // objects.
    if (!etag.empty() && !collection && !sameAddress(url, calendarUrl)) out.entries.push_back({url, etag});
  }
  return out;
}

// Fetches the named objects in batches: 250 addresses make three requests, of 100, 100 and 50. An
// empty list sends nothing and succeeds.
DavObjects fetchObjects(const std::string& calendarUrl, const DavAccess& access,
                        const std::vector<std::string>& urls) {
  constexpr size_t kBatch = 100;
  DavObjects out;
  for (size_t first = 0; first < urls.size(); first += kBatch) {
    std::string body = R"(<?xml version="1.0" encoding="utf-8"?>
<c:calendar-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
  <d:prop><d:getetag/><c:calendar-data/></d:prop>
)";
    for (size_t i = first; i < std::min(urls.size(), first + kBatch); ++i)
      body += "  <d:href>" + xmlEscaped(pathOf(urls[i])) + "</d:href>\n";
    body += "</c:calendar-multiget>";
    Multistatus m = davRequest("REPORT", calendarUrl, access, "1", body);
    if (m.outcome.failure == DavFailure::NotCalDav && m.answer.status == 207) m.outcome = DavOutcome{};
    DavObjects got = objectsOf(m);
    // One failed batch fails the whole fetch, and the objects of earlier batches are dropped with
    // it.
    if (!got.outcome.ok()) return got;
    for (DavObject& o : got.objects) out.objects.push_back(std::move(o));
  }
  return out;
}

DavChanges readChanges(const std::string& calendarUrl, const DavAccess& access, const DavVersion& known,
                       const std::map<std::string, std::string>& knownEtags) {
  // Any kept ETag or version, even one alone, leads to the comparing path instead.
  if (knownEtags.empty() && known.ctag.empty() && known.syncToken.empty()) return readWhole(calendarUrl, access);
  DavChanges out;
  out.listing = listChanges(calendarUrl, access, known);
  if (!out.listing.outcome.ok() || out.listing.unchanged) return out;
  std::vector<std::string> wanted;
  for (const DavEntry& e : out.listing.entries) {
    auto was = knownEtags.find(e.url);
    // A full listing names unchanged objects too; comparing ETags leaves out those the caller
    // already holds. The keys must be absolute addresses as resolve builds them, or every object
    // would look new.
    if (was == knownEtags.end() || was->second != e.etag) wanted.push_back(e.url);
  }
  if (wanted.empty()) return out;
  DavObjects got = fetchObjects(calendarUrl, access, wanted);
  // The listing keeps its entries and new version even though the data is missing. A caller that
  // stored that version after a failure would not be told of these changes again.
  if (!got.outcome.ok()) out.listing.outcome = got.outcome;
  out.objects = std::move(got.objects);
  return out;
}

// On success holds exactly one object, under the address that was asked for even after a redirect;
// on failure it holds none.
DavObjects getObject(const std::string& objectUrl, const DavAccess& access) {
  HttpAnswer answer = send("GET", objectUrl, access, {"Accept: text/calendar"}, "");
  DavObjects out;
  out.outcome = outcomeOf(answer);
  if (out.outcome.ok()) out.objects.push_back(DavObject{objectUrl, answer.etag, answer.body});
  return out;
}

DavPut putObject(const std::string& objectUrl, const DavAccess& access, const std::string& ics,
                 const std::optional<std::string>& etag) {
  std::vector<std::string> headers = {"Content-Type: text/calendar; charset=utf-8"};
  // With an ETag the write succeeds only if the object is still that version; without one, only if
  // nothing exists at the address. Either way a mismatch comes back as 412 and becomes a Conflict,
  // and nothing is overwritten.
  headers.push_back(etag ? "If-Match: " + *etag : std::string("If-None-Match: *"));
  HttpAnswer answer = send("PUT", objectUrl, access, headers, ics);
  DavPut out;
  out.outcome = outcomeOf(answer);
  out.url = objectUrl;
  out.etag = answer.etag;
  // A server that does not tell the new ETag at once is asked for it.
  if (out.outcome.ok() && out.etag.empty()) {
    // If this read fails, the write still counts as done and the ETag stays empty.
    DavObjects now = getObject(objectUrl, access);
    if (now.outcome.ok()) out.etag = now.objects.front().etag;
  }
  return out;
}

// Deletes only the version the caller knows: an object changed since then gives Conflict, and one
// that is already gone gives Missing.
DavOutcome deleteObject(const std::string& objectUrl, const DavAccess& access, const std::string& etag) {
  return outcomeOf(send("DELETE", objectUrl, access, {"If-Match: " + etag}, ""));
}

}  // namespace elvane::server
