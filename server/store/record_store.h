// RecordStore: the server's records kept whole as JSON in SQLite, and the
// change log that every committed change to a synced record appends to.
//
// Synced kinds ("task", "event", "calendar", "dependency", "overlay",
// "account", "trigger_rule") log an "upsert" with the whole record or a
// "delete" on every change; other kinds (series, writes) are stored without
// logging. Writing a record equal to the stored one logs nothing.
//
//   RecordStore records(db);
//   records.put("task", id, task);          // logs an upsert
//   std::optional<Json> t = records.get("task", id);
//   records.remove("task", id);             // logs a delete
//   ChangePage page = records.changesSince(cursor, 500);
//
// Cursors are opaque to clients: they name this database and a position in
// its log. A cursor from another database, a malformed one, or one older than
// the retained log reads as expired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "server/store/database.h"
#include "server/calendars/time_values.h"

namespace elvane::server {

struct ChangePage {
  bool expired = false;
  // The change records as the text of a JSON array, each record's data as it
  // is stored (written once, when it was stored, and never read back into Json).
  std::string changes = "[]";
  std::string nextCursor;
  bool hasMore = false;
};

class RecordStore {
 public:
  explicit RecordStore(Database& db);

  static bool isSyncedKind(const std::string& kind);

  std::optional<Json> get(const std::string& kind, const std::string& id);
  std::vector<Json> list(const std::string& kind);
  // Events whose span overlaps [start, end), ordered by start instant, whatever
  // offset their times were written with.
  std::vector<Json> eventsBetween(Millis start, Millis end);
  // Records of a kind whose JSON field (a path like "$.series_id") equals the value.
  std::vector<Json> listWhere(const std::string& kind, const std::string& path, const std::string& value);
  // Records whose title contains the text (case-insensitive for ASCII), at most limit.
  std::vector<Json> searchTitles(const std::string& kind, const std::string& text, int limit);

  // Stores the record; returns whether it changed (a change is logged only then).
  bool put(const std::string& kind, const std::string& id, const Json& record);
  bool remove(const std::string& kind, const std::string& id);

  // Changes logged through this store since the counter was last taken.
  int takeLoggedCount();

  ChangePage changesSince(const std::optional<std::string>& cursor, int limit);
  // Drops every change that a later change of the same record supersedes; when
  // more than keep changes remain, drops the oldest deletes too and moves the
  // retained log's start past them, so older cursors expire.
  void compact(std::int64_t keep);
  std::int64_t changeCount();

  std::optional<Json> setting(const std::string& key);
  void putSetting(const std::string& key, const Json& value);
  std::optional<std::string> secret(const std::string& key);
  void putSecret(const std::string& key, const std::optional<std::string>& value);
  std::string databaseId();

 private:
  void logChange(const std::string& kind, const std::string& id, const char* op, const Json* data);
  std::int64_t logStart();
  std::int64_t headSeq();
  std::string cursorFor(std::int64_t seq);

  Database& db_;
  std::string databaseId_;
  int logged_ = 0;
};

}  // namespace elvane::server
