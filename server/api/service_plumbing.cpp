// Tokens, idempotency and the commit hook: the plumbing under every request.
#include "server/api/service.h"

#include "server/api/service_impl.h"
#include "server/store/tokens.h"

namespace elvane::server {

// Tokens.

std::string Service::createToken(const std::string& label, const std::vector<std::string>& scopes) {
  std::scoped_lock guard(impl_->lock);
  std::string token = makeApiToken();
  Json scopeList = scopes;
  // Only the digest is stored, so the token returned below can't be read back later; a lost one
  // has to be replaced.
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
  // Bounds the work before any hashing: 256 bytes are still looked up, 257 are refused.
  if (token.empty() || token.size() > 256) return std::nullopt;
  std::string presented = tokenDigest(token);
  // From a snapshot of the last commit: a token check waits for no write.
  return impl_->reading([&](RecordStore& records) {
    Statement s = records.database().prepare("SELECT id, digest, scopes FROM tokens ORDER BY id");
    std::optional<Caller> found;
    // Every stored digest is compared, in constant time, whatever matched before.
    while (s.step()) {
      bool same = digestsEqual(s.text(1), presented);
      // The first match in id order is kept, while the loop goes on through the remaining rows.
      if (same && !found) {
        Caller caller;
        caller.tokenId = s.integer(0);
        // The scopes column holds the JSON array that createToken dumped.
        for (const Json& scope : Json::parse(s.text(2))) caller.scopes.push_back(scope.get<std::string>());
        found = caller;
      }
    }
    return found;
  });
}

// Idempotency.

namespace {
// replay and keyUsedElsewhere accept rows from exactly this age on, and remember deletes the
// strictly older ones, so the bounds must stay in step.
constexpr Millis kIdempotencyWindow = 24 * kMillisPerHour;
}

std::optional<ApiAnswer> Service::replay(const Caller& caller, const std::string& key,
                                         const std::string& request) {
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare(
      "SELECT request, status, body FROM idempotency WHERE token_id = ?1 AND key = ?2 AND created_ms >= ?3");
  s.bind(1, caller.tokenId).bind(2, key).bind(3, impl_->now() - kIdempotencyWindow);
  // An unknown or expired key and a key kept for another request both give nothing here;
  // keyUsedElsewhere tells the two apart.
  if (!s.step() || s.text(0) != request) return std::nullopt;
  ApiAnswer answer;
  answer.status = static_cast<int>(s.integer(1));
  std::string body = s.text(2);
  // remember stores a null body, such as that of a 204, as empty text, which Json::parse would
  // reject with an exception.
  answer.body = body.empty() ? Json(nullptr) : Json::parse(body);
  return answer;
}

bool Service::keyUsedElsewhere(const Caller& caller, const std::string& key, const std::string& request) {
  std::scoped_lock guard(impl_->lock);
  Statement s = impl_->db.prepare(
      "SELECT request FROM idempotency WHERE token_id = ?1 AND key = ?2 AND created_ms >= ?3");
  s.bind(1, caller.tokenId).bind(2, key).bind(3, impl_->now() - kIdempotencyWindow);
  // With k1 kept for request A, asking with A gives false and replay has the answer; asking with B
  // gives true; an unknown key gives false.
  return s.step() && s.text(0) != request;
}

void Service::remember(const Caller& caller, const std::string& key, const std::string& request,
                       const ApiAnswer& answer) {
  // A server failure is not kept, so a retry with the same key runs again. Refusals in the 400s
  // are kept and replayed like successes.
  if (answer.status >= 500) return;
  std::scoped_lock guard(impl_->lock);
  try {
    impl_->db.prepare("DELETE FROM idempotency WHERE created_ms < ?1")
        .bind(1, impl_->now() - kIdempotencyWindow)
        .run();
    // A key holds one answer per token: remembering it again replaces the request, the answer and
    // the time, which starts its window anew.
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
        .bind(5, !answer.text.empty()    ? answer.text
                 : answer.body.is_null() ? std::string()
                                         : answer.body.dump())
        .bind(6, impl_->now())
        .run();
  } catch (const DatabaseError& e) {
    // The request already has its answer, so a failure to remember it is only logged; a retry
    // would then run as a new request.
    logInternalError(e.what());
  }
}

// The commit hook.

std::uint64_t Service::generation() {
  std::scoped_lock guard(impl_->listenerLock);
  return impl_->generation;
}

std::uint64_t Service::subscribe(CommitListener listener) {
  std::scoped_lock guard(impl_->listenerLock);
  // Counted up before use, so ids start at 1 and a removed listener's id is not given out again.
  std::uint64_t id = ++impl_->lastSubscription;
  impl_->commitListeners.emplace(id, std::move(listener));
  return id;
}

void Service::unsubscribe(std::uint64_t subscription) {
  std::scoped_lock guard(impl_->listenerLock);
  // Waits for an announcement in progress, so once this returns the listener is no longer called.
  // An unknown id does nothing.
  impl_->commitListeners.erase(subscription);
}

void Service::Impl::announceCommit(bool recordsChanged) {
  std::scoped_lock guard(listenerLock);
  // From generation 7, a commit that changed records is announced as 8; one that changed none is
  // still announced, as 7.
  if (recordsChanged) ++generation;
  // Listeners run with listenerLock held, so they must be quick and must not call generation,
  // subscribe or unsubscribe, which take the same non-recursive mutex.
  for (const auto& [id, listener] : commitListeners) listener(Commit{generation, recordsChanged});
}

}  // namespace elvane::server
