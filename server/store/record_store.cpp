#include "server/store/record_store.h"

#include <algorithm>
#include <array>

#include "server/api/api_answer.h"
#include "server/store/tokens.h"

namespace elvane::server {
namespace {

constexpr std::array<const char*, 7> kSyncedKinds = {"task",    "event",   "calendar",    "dependency",
                                                     "overlay", "account", "trigger_rule"};

std::optional<std::int64_t> parseSeq(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<Json> collect(Statement& s) {
  std::vector<Json> out;
  while (s.step()) out.push_back(Json::parse(s.text(0)));
  return out;
}

}  // namespace

RecordStore::RecordStore(Database& db, std::function<Millis()> clock) : db_(db), clock_(std::move(clock)) {
  Statement read = db_.prepare("SELECT value FROM meta WHERE key = 'database_id'");
  if (read.step()) {
    databaseId_ = read.text(0);
    return;
  }
  unsigned char bytes[8];
  fillRandom(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    databaseId_.push_back(kHex[b >> 4]);
    databaseId_.push_back(kHex[b & 15]);
  }
  db_.prepare("INSERT INTO meta (key, value) VALUES ('database_id', ?1)").bind(1, databaseId_).run();
  db_.prepare("INSERT OR IGNORE INTO meta (key, value) VALUES ('log_start', '0')").run();
}

bool RecordStore::isSyncedKind(const std::string& kind) {
  return std::find(kSyncedKinds.begin(), kSyncedKinds.end(), kind) != kSyncedKinds.end();
}

std::optional<Json> RecordStore::get(const std::string& kind, const std::string& id) {
  Statement s = db_.prepare("SELECT data FROM entities WHERE kind = ?1 AND id = ?2");
  s.bind(1, kind).bind(2, id);
  if (!s.step()) return std::nullopt;
  return Json::parse(s.text(0));
}

std::vector<Json> RecordStore::list(const std::string& kind) {
  Statement s = db_.prepare("SELECT data FROM entities WHERE kind = ?1 ORDER BY rowid");
  s.bind(1, kind);
  return collect(s);
}

std::vector<Json> RecordStore::eventsBetween(Millis start, Millis end) {
  // SQLite reads the offset of an ISO 8601 time; julianday() keeps milliseconds
  // exactly enough for the rounding to give them back.
  Statement s = db_.prepare(
      "SELECT data FROM (SELECT data, id, "
      "CAST(round((julianday(json_extract(data, '$.start_at')) - 2440587.5) * 86400000.0) AS INTEGER) AS s, "
      "CAST(round((julianday(json_extract(data, '$.end_at')) - 2440587.5) * 86400000.0) AS INTEGER) AS e "
      "FROM entities WHERE kind = 'event') WHERE e > ?1 AND s < ?2 ORDER BY s, id");
  s.bind(1, start).bind(2, end);
  return collect(s);
}

std::vector<Json> RecordStore::listWhere(const std::string& kind, const std::string& path,
                                         const std::string& value) {
  Statement s =
      db_.prepare("SELECT data FROM entities WHERE kind = ?1 AND json_extract(data, ?2) = ?3 ORDER BY rowid");
  s.bind(1, kind).bind(2, path).bind(3, value);
  return collect(s);
}

std::vector<Json> RecordStore::searchTitles(const std::string& kind, const std::string& text, int limit) {
  Statement s = db_.prepare(
      "SELECT data FROM entities WHERE kind = ?1 AND instr(lower(json_extract(data, '$.title')), lower(?2)) "
      "> 0 "
      "ORDER BY rowid LIMIT ?3");
  s.bind(1, kind).bind(2, text).bind(3, limit);
  return collect(s);
}

bool RecordStore::put(const std::string& kind, const std::string& id, const Json& record) {
  std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
  Statement read = db_.prepare("SELECT data FROM entities WHERE kind = ?1 AND id = ?2");
  read.bind(1, kind).bind(2, id);
  if (read.step()) {
    if (read.text(0) == text) return false;
    db_.prepare("UPDATE entities SET data = ?3 WHERE kind = ?1 AND id = ?2")
        .bind(1, kind)
        .bind(2, id)
        .bind(3, text)
        .run();
  } else {
    db_.prepare("INSERT INTO entities (kind, id, data) VALUES (?1, ?2, ?3)")
        .bind(1, kind)
        .bind(2, id)
        .bind(3, text)
        .run();
  }
  if (isSyncedKind(kind)) logChange(kind, id, "upsert", &record);
  return true;
}

bool RecordStore::remove(const std::string& kind, const std::string& id) {
  db_.prepare("DELETE FROM entities WHERE kind = ?1 AND id = ?2").bind(1, kind).bind(2, id).run();
  if (db_.changes() == 0) return false;
  if (isSyncedKind(kind)) logChange(kind, id, "delete", nullptr);
  return true;
}

void RecordStore::logChange(const std::string& kind, const std::string& id, const char* op,
                            const Json* data) {
  // The record's earlier entry is superseded by this one (through changes_by_entity).
  db_.prepare("DELETE FROM changes WHERE entity_type = ?1 AND entity_id = ?2").bind(1, kind).bind(2, id).run();
  Statement s = db_.prepare(
      "INSERT INTO changes (entity_type, entity_id, op, data, at_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, kind).bind(2, id).bind(3, op).bind(5, clock_());
  if (data != nullptr)
    s.bind(4, data->dump(-1, ' ', false, Json::error_handler_t::replace));
  else
    s.bindNull(4);
  s.run();
  ++logged_;
}

int RecordStore::takeLoggedCount() {
  int n = logged_;
  logged_ = 0;
  return n;
}

std::int64_t RecordStore::logStart() {
  Statement s = db_.prepare("SELECT value FROM meta WHERE key = 'log_start'");
  if (!s.step()) return 0;
  return parseSeq(s.text(0)).value_or(0);
}

std::int64_t RecordStore::headSeq() {
  Statement s = db_.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
  std::int64_t head = s.step() ? s.integer(0) : 0;
  return std::max(head, logStart());
}

std::string RecordStore::cursorFor(std::int64_t seq) { return databaseId_ + "." + std::to_string(seq); }

ChangePage RecordStore::changesSince(const std::optional<std::string>& cursor, int limit) {
  ChangePage page;
  std::int64_t since = 0;
  if (cursor) {
    size_t dot = cursor->find('.');
    std::optional<std::int64_t> seq;
    if (dot != std::string::npos && cursor->substr(0, dot) == databaseId_)
      seq = parseSeq(cursor->substr(dot + 1));
    if (!seq || *seq < logStart() || *seq > headSeq()) {
      page.expired = true;
      return page;
    }
    since = *seq;
  }
  Statement s = db_.prepare(
      "SELECT seq, entity_type, entity_id, op, data FROM changes WHERE seq > ?1 ORDER BY seq LIMIT ?2");
  s.bind(1, since).bind(2, limit + 1);
  std::int64_t last = since;
  int taken = 0;
  std::string& out = page.changes;
  out = "[";
  while (s.step()) {
    if (taken == limit) {
      page.hasMore = true;
      break;
    }
    last = s.integer(0);
    if (taken > 0) out += ',';
    out += R"({"entity_type":)";
    out += jsonString(s.textView(1));
    out += R"(,"id":)";
    out += jsonString(s.textView(2));
    out += R"(,"op":)";
    out += jsonString(s.textView(3));
    out += R"(,"data":)";
    out += s.isNull(4) ? std::string_view("null") : s.textView(4);
    out += '}';
    ++taken;
  }
  out += ']';
  page.nextCursor = cursorFor(page.hasMore ? last : std::max(last, headSeq()));
  return page;
}

int RecordStore::dropTombstones(Millis loggedBy, int most) {
  // Through changes_deletes_by_time: reads only the deletes it drops, plus one.
  Statement drop = db_.prepare(
      "DELETE FROM changes WHERE seq IN (SELECT seq FROM changes WHERE op = 'delete' AND at_ms <= ?1 "
      "ORDER BY at_ms LIMIT ?2) RETURNING seq");
  drop.bind(1, loggedBy).bind(2, most);
  std::int64_t upTo = -1;
  int dropped = 0;
  while (drop.step()) {
    upTo = std::max(upTo, drop.integer(0));
    ++dropped;
  }
  if (upTo > logStart())
    db_.prepare("UPDATE meta SET value = ?1 WHERE key = 'log_start'").bind(1, std::to_string(upTo)).run();
  return dropped;
}

std::optional<Json> RecordStore::setting(const std::string& key) {
  Statement s = db_.prepare("SELECT value FROM settings WHERE key = ?1");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return Json::parse(s.text(0));
}

void RecordStore::putSetting(const std::string& key, const Json& value) {
  db_.prepare(
         "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
         "excluded.value")
      .bind(1, key)
      .bind(2, value.dump(-1, ' ', false, Json::error_handler_t::replace))
      .run();
}

std::optional<std::string> RecordStore::secret(const std::string& key) {
  Statement s = db_.prepare("SELECT value FROM secrets WHERE key = ?1");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void RecordStore::putSecret(const std::string& key, const std::optional<std::string>& value) {
  if (!value) {
    db_.prepare("DELETE FROM secrets WHERE key = ?1").bind(1, key).run();
    return;
  }
  db_.prepare(
         "INSERT INTO secrets (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
         "excluded.value")
      .bind(1, key)
      .bind(2, *value)
      .run();
}

std::string RecordStore::databaseId() { return databaseId_; }

}  // namespace elvane::server
