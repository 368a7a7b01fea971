/*
 * Answers account-wide API requests over one database, turning JSON bodies and query values into
 * ApiAnswer results. Setting changes run inside inBatch, which holds the service lock and commits
 * only when the answer's status is below 400; reads and token work take that lock themselves. When
 * a commit has logged record changes, a generation counter is raised under a second lock and
 * waiting streams wake. Answers to keyed requests are kept per token for 24 hours, so a repeat can
 * be answered from storage.
 */
#include "server/service.h"

#include <algorithm>
#include <cstdio>

#include "server/service_impl.h"
#include "server/tokens.h"

namespace elvane::server {

using namespace internal;

namespace internal {

// A key holding JSON null counts as absent. The contains test must come before the lookup, because
// operator[] on a const Json requires the key to exist.
bool has(const Json& body, const char* key) {
  return body.is_object() && body.contains(key) && !body[key].is_null();
}

std::optional<std::string> stringField(const Json& body, const char* key) {
  if (!has(body, key) || !body[key].is_string()) return std::nullopt;
  return body[key].get<std::string>();
}

// A missing, non-text or unparseable value gives 0, so callers cannot tell it from the epoch
// itself.
Millis instantOf(const Json& record, const char* key) {
  auto text = stringField(record, key);
  return text ? parseInstant(*text).value_or(0) : 0;
}

std::optional<bool> boolField(const Json& body, const char* key) {
  if (!has(body, key) || !body[key].is_boolean()) return std::nullopt;
  return body[key].get<bool>();
}

// Changes only the letters A to Z, whatever the locale; the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Text of nothing but whitespace gives an empty string. For " ab " the bounds are a = 1 and b = 2,
// so two characters are kept.
std::string trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// Accepts 1 to 128 characters from a fixed ASCII set; spaces, slashes, quotes and non-ASCII bytes
// are refused.
bool isSafeId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == ':' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// The same text gives the same result, so it can serve as a repeatable key; 20 characters of the
// digest are kept.
std::string shortHash(const std::string& text) { return tokenDigest(text).substr(0, 20); }

ApiAnswer invalid(const std::string& message) {
  return errorAnswer(422, "invalid_request", "Invalid request", message);
}

ApiAnswer notFound(const std::string& what) {
  return errorAnswer(404, "not_found", "Not found", what + " was not found.");
}

void logInternalError(const char* what) { std::fprintf(stderr, "elvane-server: request failed: %s\n", what); }

}  // namespace internal

// The detail text goes out twice, at the top level and as the single entry of errors, so clients
// may read either.
ApiAnswer errorAnswer(int status, const std::string& code, const std::string& title,
                      const std::string& detail) {
  return ApiAnswer{status, Json{{"code", code},
                                {"title", title},
                                {"detail", detail},
                                {"errors", Json::array({Json{{"message", detail}}})}}};
}

// The admin scope includes the right to write, so a token with admin alone passes.
bool Caller::canWrite() const {
  return std::find(scopes.begin(), scopes.end(), "write") != scopes.end() ||
         std::find(scopes.begin(), scopes.end(), "admin") != scopes.end();
}

// The comma expression runs the migration before the record store receives the database. It also
// relies on db being declared before records in Impl, since members are constructed in declaration
// order.
Service::Impl::Impl(Database database, ServiceOptions opts)
    : db(std::move(database)), records((db.migrate(), db)), options(std::move(opts)) {
  // Checked before the defaults are stored, so an unknown zone from the options never reaches the
  // new user record.
  if (!isKnownZone(options.timeZone)) options.timeZone = "UTC";
  // Defaults are written only where no setting exists, so a restart keeps what the user has
  // changed.
  if (!records.setting("user")) {
    records.putSetting("user", Json{{"display_name", options.displayName},
                                    {"timezone", options.timeZone},
                                    {"quiet_hours", nullptr}});
  }
  if (!records.setting("notifications")) {
    records.putSetting(
        "notifications",
        Json{{"ntfy", nullptr},
             {"digest", Json{{"enabled", false}, {"time", "07:30"}, {"send_when_empty", false}}}});
  }
  // The local account is added only when there is no account of any kind, not whenever the local
  // one is absent.
  if (records.list("account").empty()) {
    std::string at = nowIso();
    records.put("account", "local",
                Json{{"id", "local"},
                     {"provider", "local"},
                     {"display_name", "On this server"},
                     {"external_account_id", "local"},
                     {"status", "active"},
                     {"last_synced_at", at},
                     {"last_error", nullptr}});
  }
  // Clears the count left by the setup writes, so that the first request is not taken to have
  // changed records because of them.
  records.takeLoggedCount();
}

// A missing record and a zone that is not text both give UTC. Looking up a missing key on this
// non-const Json yields null, which fails the is_string test.
std::string Service::Impl::userZone() {
  std::optional<Json> user = records.setting("user");
  if (user && (*user)["timezone"].is_string()) return (*user)["timezone"].get<std::string>();
  return "UTC";
}

std::string Service::Impl::newUuid7Text() { return newUuid7(now()); }

// Runs after inBatch has committed, with the service lock still held. Taking the logged count also
// resets it, and a count of zero ends the work, so requests that logged no change wake nobody.
void Service::Impl::afterCommit() {
  if (records.takeLoggedCount() == 0) return;
  // The request's own transaction is already committed, so trimming the change log needs a new
  // one.
  if (records.changeCount() > options.changeLogLimit) {
    Transaction tx(db);
    records.compact(options.changeLogLimit);
    tx.commit();
  }
  // Taken while inBatch still holds the service lock. Code that holds streamLock must therefore
  // never ask for the service lock, or the two could deadlock.
  std::scoped_lock guard(streamLock);
  ++generation;
  streamWake.notify_all();
}

Service::Service(Database db, ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(db), std::move(options))) {}

// Only signals the waiters and does not wait for them. Impl is destroyed right afterwards, so the
// threads using waitForChange must have finished before this runs.
Service::~Service() { stopStreams(); }

Millis Service::now() { return impl_->now(); }

// Tokens.

std::string Service::createToken(const std::string& label, const std::vector<std::string>& scopes) {
  std::scoped_lock guard(impl_->lock);
  // The plain token leaves only through the return value. The row holds its digest, so a lost
  // token cannot be read back and must be replaced.
  std::string token = makeApiToken();
  Json scopeList = scopes;
  impl_->db.prepare("INSERT INTO tokens (digest, scopes, label, created_at) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, tokenDigest(token))
      .bind(2, scopeList.dump())
      .bind(3, label)
      .bind(4, impl_->nowIso())
      .run();
  return token;
}

bool Service::hasTokens() {
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare("SELECT COUNT(*) FROM tokens");
  return s.step() && s.integer(0) > 0;
}

std::optional<Caller> Service::authenticate(const std::string& token) {
  // Empty and overlong tokens are turned away before any hashing or database work.
  if (token.empty() || token.size() > 256) return std::nullopt;
  std::string presented = tokenDigest(token);
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare("SELECT id, digest, scopes FROM tokens ORDER BY id");
  std::optional<Caller> found;
  // Every stored digest is compared, in constant time, whatever matched before.
  while (s.step()) {
    bool same = digestsEqual(s.text(1), presented);
    // Rows come in id order, so the lowest id would win if two matched. The loop goes on after a
    // match instead of returning.
    if (same && !found) {
      Caller caller;
      caller.tokenId = s.integer(0);
      for (const Json& scope : Json::parse(s.text(2))) caller.scopes.push_back(scope.get<std::string>());
      found = caller;
    }
  }
  return found;
}

// Idempotency.

namespace {
constexpr Millis kIdempotencyWindow = 24 * kMillisPerHour;
}

// Gives nothing for an unknown key, an expired one, or a key stored with another request.
// keyUsedElsewhere picks out the last case: after storing key k for request A, replay of k with A
// returns the answer, while k with B returns nothing here and true there.
std::optional<ApiAnswer> Service::replay(const Caller& caller, const std::string& key,
                                         const std::string& request) {
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare(
      "SELECT request, status, body FROM idempotency WHERE token_id = ?1 AND key = ?2 AND created_ms >= ?3");
  s.bind(1, caller.tokenId).bind(2, key).bind(3, impl_->now() - kIdempotencyWindow);
  if (!s.step() || s.text(0) != request) return std::nullopt;
  ApiAnswer answer;
  answer.status = static_cast<int>(s.integer(1));
  std::string body = s.text(2);
  // The counterpart of remember, which stores a null body as empty text; parsing empty text would
  // throw.
  answer.body = body.empty() ? Json(nullptr) : Json::parse(body);
  return answer;
}

bool Service::keyUsedElsewhere(const Caller& caller, const std::string& key, const std::string& request) {
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare(
      "SELECT request FROM idempotency WHERE token_id = ?1 AND key = ?2 AND created_ms >= ?3");
  s.bind(1, caller.tokenId).bind(2, key).bind(3, impl_->now() - kIdempotencyWindow);
  return s.step() && s.text(0) != request;
}

void Service::remember(const Caller& caller, const std::string& key, const std::string& request,
                       const ApiAnswer& answer) {
  // Server errors are not stored, so a retry with the same key runs the request again instead of
  // repeating the failure.
  if (answer.status >= 500) return;
  std::scoped_lock guard(impl_->lock);
  try {
    // Removes expired rows of all tokens, using the same cutoff as the lookups: a row exactly 24
    // hours old is kept and still found.
    impl_->db.prepare("DELETE FROM idempotency WHERE created_ms < ?1")
        .bind(1, impl_->now() - kIdempotencyWindow)
        .run();
    // A second answer under the same token and key replaces the first, and its 24 hours start
    // again.
    impl_->db
        .prepare(
            "INSERT INTO idempotency (token_id, key, request, status, body, created_ms) VALUES (?1, ?2, ?3, "
            "?4, ?5, ?6) "
            "ON CONFLICT (token_id, key) DO UPDATE SET request = excluded.request, status = excluded.status, "
            "body = excluded.body, created_ms = excluded.created_ms")
        .bind(1, caller.tokenId)
        .bind(2, key)
        .bind(3, request)
        .bind(4, answer.status)
        .bind(5, answer.body.is_null() ? std::string() : answer.body.dump())
        .bind(6, impl_->now())
        .run();
  } catch (const DatabaseError& e) {
    // Failing to store is logged and not passed on, so the caller can still send its answer; a
    // repeat of that request will then find nothing to replay.
    logInternalError(e.what());
  }
}

// Live streams.

std::uint64_t Service::generation() {
  std::scoped_lock guard(impl_->streamLock);
  return impl_->generation;
}

// The condition is tested before sleeping, so a change made between reading seen and calling this
// is not missed: with seen 7 and the counter at 8, it returns 8 at once. A timeout, or a stop
// without a change, returns seen again, and stopping() tells those two apart.
std::uint64_t Service::waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock guard(impl_->streamLock);
  impl_->streamWake.wait_for(guard, timeout, [&] { return impl_->stopping || impl_->generation != seen; });
  return impl_->generation;
}

// While the flag is set, later calls to waitForChange return at once as well.
void Service::stopStreams() {
  std::scoped_lock guard(impl_->streamLock);
  impl_->stopping = true;
  impl_->streamWake.notify_all();
}

bool Service::stopping() {
  std::scoped_lock guard(impl_->streamLock);
  return impl_->stopping;
}

// The me record.

ApiAnswer Service::me(const Caller& caller) {
  std::scoped_lock guard(impl_->lock);
  Json user = impl_->records.setting("user").value_or(Json::object());
  return ApiAnswer{200, Json{{"user", user}, {"scopes", caller.scopes}}};
}

ApiAnswer Service::patchMe(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  // Edits go into a copy that is stored once at the end, so one bad field leaves the whole record
  // as it was, even if earlier fields were good.
  return impl_->inBatch([&]() -> ApiAnswer {
    Json user = impl_->records.setting("user").value_or(Json::object());
    // Uses contains, not has, because null has a meaning here: it clears the quiet hours. A null
    // timezone or display_name is ignored instead.
    if (body.contains("quiet_hours")) {
      const Json& quiet = body["quiet_hours"];
      if (quiet.is_null()) {
        user["quiet_hours"] = nullptr;
      } else {
        std::optional<std::string> start = stringField(quiet, "start");
        std::optional<std::string> end = stringField(quiet, "end");
        // No order is required between the two times, so a span over midnight such as 22:00 to
        // 07:00 is accepted. A value that is not an object has neither field and is refused here
        // too.
        if (!start || !end || !isTimeOfDay(*start) || !isTimeOfDay(*end))
          return invalid("Quiet hours need a start and an end as HH:MM.");
        user["quiet_hours"] = Json{{"start", *start}, {"end", *end}};
      }
    }
    if (has(body, "timezone")) {
      std::optional<std::string> zone = stringField(body, "timezone");
      if (!zone || !isKnownZone(*zone)) return invalid("The time zone is not a known IANA zone name.");
      user["timezone"] = *zone;
    }
    if (has(body, "display_name")) {
      std::optional<std::string> name = stringField(body, "display_name");
      if (!name || trim(*name).empty()) return invalid("The display name must be text.");
      user["display_name"] = trim(*name);
    }
    impl_->records.putSetting("user", user);
    return ApiAnswer{200, Json{{"user", user}}};
  });
}

// The change feed.

ApiAnswer Service::sync(const Query& query) {
  std::optional<std::string> since;
  if (auto it = query.find("since"); it != query.end()) since = it->second;
  int limit = 500;
  if (auto it = query.find("limit"); it != query.end()) {
    try {
      // stoi reads leading digits only, so "50abc" counts as 50. Text without a number and numbers
      // too large for an int both throw and give the 422 answer.
      limit = std::stoi(it->second);
    } catch (const std::exception&) {
      return invalid("limit must be a number.");
    }
  }
  // Out-of-range limits are adjusted, not refused: 0 becomes 1 and 5000 becomes 1000.
  limit = std::clamp(limit, 1, 1000);
  std::scoped_lock guard(impl_->lock);
  try {
    ChangePage page = impl_->records.changesSince(since, limit);
    if (page.expired)
      return errorAnswer(410, "cursor_expired", "Cursor expired",
                         "This sync cursor is no longer valid; start again without one.");
    return ApiAnswer{
        200, Json{{"changes", page.changes}, {"next_cursor", page.nextCursor}, {"has_more", page.hasMore}}};
  } catch (const std::exception& e) {
    // The cause goes to the log only; the client gets a general message.
    logInternalError(e.what());
    return errorAnswer(500, "internal_error", "Server error", "The server could not read the change feed.");
  }
}

void Service::compactChangeLog(std::int64_t keep) {
  // The mutex is not recursive, so this must not be called with the lock held. That is why
  // afterCommit compacts through the record store directly.
  std::scoped_lock guard(impl_->lock);
  Transaction tx(impl_->db);
  impl_->records.compact(keep);
  tx.commit();
}

// Notification settings. The ntfy access token is a secret: stored, never answered.

namespace {

// Reports only whether a token is stored, as token_set. Both callers already hold the service
// lock.
Json settingsAnswer(RecordStore& records) {
  Json settings = records.setting("notifications").value_or(Json::object());
  Json out = Json::object();
  if (settings["ntfy"].is_object()) {
    Json ntfy = settings["ntfy"];
    ntfy["token_set"] = records.secret("ntfy_token").has_value();
    out["ntfy"] = ntfy;
  } else {
    out["ntfy"] = nullptr;
  }
  out["digest"] = settings["digest"];
  return out;
}

// The scheme may be in any case, and at least one character must follow it; 7 and 8 are the
// lengths of the two prefixes. The rest of the address is not examined.
bool isHttpAddress(const std::string& url) {
  std::string lower = lowerAscii(url);
  return (lower.rfind("http://", 0) == 0 && lower.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && lower.size() > 8);
}

bool isTopicName(const std::string& topic) {
  if (topic.empty() || topic.size() > 64) return false;
  for (char c : topic) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

ApiAnswer Service::notificationSettings() {
  std::scoped_lock guard(impl_->lock);
  return ApiAnswer{200, settingsAnswer(impl_->records)};
}

ApiAnswer Service::patchNotificationSettings(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  return impl_->inBatch([&]() -> ApiAnswer {
    RecordStore& records = impl_->records;
    Json settings = records.setting("notifications").value_or(Json::object());
    if (body.contains("ntfy")) {
      const Json& ntfy = body["ntfy"];
      if (ntfy.is_null()) {
        settings["ntfy"] = nullptr;
        // Turning ntfy off also removes its token. Secrets are written at once, unlike the
        // settings copy, so a later refusal in the same request relies on inBatch not committing.
        records.putSecret("ntfy_token", std::nullopt);
      } else {
        std::optional<std::string> base = stringField(ntfy, "base_url");
        std::optional<std::string> topic = stringField(ntfy, "topic");
        if (!base || !isHttpAddress(trim(*base)))
          return invalid("The ntfy server must be an http or https address.");
        if (!topic || !isTopicName(trim(*topic)))
          return invalid("The ntfy topic may use letters, digits, \"-\" and \"_\" (at most 64).");
        settings["ntfy"] = Json{{"base_url", trim(*base)}, {"topic", trim(*topic)}};
        // Null removes the token, non-empty text replaces it, and an absent or empty one leaves it
        // alone. A client that has only seen token_set can thus send a new address or topic
        // without losing the token.
        if (ntfy.contains("token")) {
          if (ntfy["token"].is_null()) {
            records.putSecret("ntfy_token", std::nullopt);
          } else if (ntfy["token"].is_string() && !ntfy["token"].get<std::string>().empty()) {
            records.putSecret("ntfy_token", ntfy["token"].get<std::string>());
          } else if (!ntfy["token"].is_string()) {
            return invalid("The ntfy access token must be text.");
          }
        }
      }
    }
    if (has(body, "digest")) {
      const Json& digest = body["digest"];
      if (!digest.is_object()) return invalid("The digest must be an object.");
      // Starts from the stored digest, so a partial change keeps the rest: sending only a time of
      // 08:00 leaves enabled and send_when_empty as they were.
      Json next = settings["digest"].is_object() ? settings["digest"] : Json::object();
      if (digest.contains("enabled")) {
        if (!digest["enabled"].is_boolean()) return invalid("digest.enabled must be true or false.");
        next["enabled"] = digest["enabled"];
      }
      if (digest.contains("time")) {
        if (!digest["time"].is_string() || !isTimeOfDay(digest["time"].get<std::string>()))
          return invalid("digest.time must be HH:MM.");
        next["time"] = digest["time"];
      }
      if (digest.contains("send_when_empty")) {
        if (!digest["send_when_empty"].is_boolean())
          return invalid("digest.send_when_empty must be true or false.");
        next["send_when_empty"] = digest["send_when_empty"];
      }
      settings["digest"] = next;
    }
    records.putSetting("notifications", settings);
    return ApiAnswer{200, settingsAnswer(records)};
  });
}

// Search over event and task titles.

ApiAnswer Service::search(const Query& query) {
  std::string q;
  if (auto it = query.find("q"); it != query.end()) q = trim(it->second);
  int limit = 20;
  if (auto it = query.find("limit"); it != query.end()) {
    try {
      limit = std::stoi(it->second);
    } catch (const std::exception&) {
      return invalid("limit must be a number.");
    }
  }
  limit = std::clamp(limit, 1, 100);
  // Blank text matches nothing and needs no lock. The limit has been read by now, so a bad one is
  // refused even for an empty search.
  if (q.empty()) return ApiAnswer{200, Json{{"items", Json::array()}}};
  std::scoped_lock guard(impl_->lock);
  std::string nowText = impl_->nowIso();
  std::vector<Json> events;
  // Asks for far more titles than the limit allows, because filtering and sorting must come before
  // the cut to choose the right ones.
  for (Json& e : impl_->records.searchTitles("event", q, 2000)) {
    if (impl_->calendarIsRead(e.value("calendar_id", ""))) events.push_back(std::move(e));
  }
  // Upcoming events first, soonest first; then past ones, latest first.
  std::stable_sort(events.begin(), events.end(), [&](const Json& a, const Json& b) {
    // Compares times as text, which works because timestamps in one ISO format sort in time order.
    // Testing the end keeps a running event among the upcoming: at 12:00, one from 11:00 to 13:00
    // still counts.
    bool aUp = a.value("end_at", "") >= nowText, bUp = b.value("end_at", "") >= nowText;
    if (aUp != bUp) return aUp;
    return aUp ? a.value("start_at", "") < b.value("start_at", "")
               : a.value("start_at", "") > b.value("start_at", "");
  });
  std::vector<Json> tasks = impl_->records.searchTitles("task", q, 2000);
  std::stable_sort(tasks.begin(), tasks.end(), [](const Json& a, const Json& b) {
    // Comparing two booleans with > puts open tasks first; the stable sort keeps the store's order
    // within each group.
    return (a.value("status", "") == "open") > (b.value("status", "") == "open");
  });
  Json items = Json::array();
  // Events fill the answer first and tasks get what is left: with limit 20, 15 events leave room
  // for 5 tasks, and 20 events leave none.
  for (const Json& e : events) {
    if (static_cast<int>(items.size()) >= limit) break;
    items.push_back(Json{{"type", "event"},
                         {"id", e["id"]},
                         {"title", e["title"]},
                         {"start_at", e["start_at"]},
                         {"end_at", e["end_at"]}});
  }
  for (const Json& t : tasks) {
    if (static_cast<int>(items.size()) >= limit) break;
    items.push_back(Json{{"type", "task"},
                         {"id", t["id"]},
                         {"title", t["title"]},
                         {"due_at", t["due_at"]},
                         {"due_date", t["due_date"]},
                         {"status", t["status"]}});
  }
  return ApiAnswer{200, Json{{"items", items}}};
}

}  // namespace elvane::server
