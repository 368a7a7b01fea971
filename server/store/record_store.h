// RecordStore: the server's records kept whole as JSON in SQLite, and the
// change log that every committed change to a synced record appends to.
//
// Synced kinds ("task", "event", "calendar", "dependency", "overlay",
// "account", "trigger_rule") log an "upsert" with the whole record or a
// "delete" on every change; other kinds (series, writes) are stored without
// logging. Writing a record equal to the stored one logs nothing.
//
// The log holds one entry per record, its latest: a new change replaces the
// record's earlier entry, which no cursor can miss since the new entry comes
// after every cursor. So the log is as long as the records themselves plus the
// deletes ("tombstones") it still keeps; those are dropped once older than a
// retention window, a bounded number at a time, and the log's start moves past
// them. Nothing here counts or scans the whole log.
//
//   RecordStore records(db, clock);
//   records.put("task", id, task);          // logs an upsert
//   std::optional<Json> t = records.get("task", id);
//   records.remove("task", id);             // logs a delete
//   ChangePage page = records.changesSince(cursor, 500);
//   records.dropTombstones(now - retention, 256);
//
// Cursors are opaque to clients: they name this database and a position in
// its log. A cursor from another database, a malformed one, or one from before
// a dropped delete reads as expired; a cursor taken after the newest dropped
// delete stays good, however much is written or deleted after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  // The clock dates the deletes of the log.
  explicit RecordStore(Database& db, std::function<Millis()> clock = systemNow);

  static bool isSyncedKind(const std::string& kind);

  std::optional<Json> get(const std::string& kind, const std::string& id);
  // Whether a record of the kind has the id (reads no record).
  bool has(const std::string& kind, const std::string& id);
  std::vector<Json> list(const std::string& kind);
  // Events whose span overlaps [start, end), ordered by start instant, whatever
  // offset their times were written with. Read through the events' time index.
  std::vector<Json> eventsBetween(Millis start, Millis end);
  // The same as stored text, with each event's calendar id, for answers written out as text.
  void visitEventsBetween(Millis start, Millis end,
                          const std::function<void(std::string_view data, std::string_view calendarId)>& visit);
  // Records of a kind whose JSON field (a path like "$.series_id") equals the value.
  std::vector<Json> listWhere(const std::string& kind, const std::string& path, const std::string& value);
  // Events of a calendar (through its index), and only their ids.
  std::vector<Json> eventsOfCalendar(const std::string& calendarId);
  std::vector<std::string> eventIdsOfCalendar(const std::string& calendarId);
  // Events whose title contains the text (case-insensitive for ASCII) on one of the calendars:
  // those not over at `now` soonest first, then the past ones latest first; at most limit.
  std::vector<Json> searchEvents(const std::string& text, const std::vector<std::string>& calendarIds,
                                 Millis now, int limit);
  // Tasks whose title contains the text, the open ones first, each oldest first; at most limit.
  std::vector<Json> searchTasks(const std::string& text, int limit);

  // Stores the record; returns whether it changed (a change is logged only then).
  bool put(const std::string& kind, const std::string& id, const Json& record);
  bool remove(const std::string& kind, const std::string& id);

  // Changes logged through this store since the counter was last taken.
  int takeLoggedCount();
  // The same without taking it: whether the open transaction has logged anything.
  int loggedCount() const { return logged_; }

  // Within a transaction that runs several writes, each in a savepoint of its own: the title
  // index is written once, when the transaction is about to commit. SQLite's full-text index
  // writes out what it holds at every savepoint, so written as they come, titles cost one
  // index segment per write. Until releaseTitles() (or dropHeldTitles()), title changes wait
  // in memory in their order; a search through this store writes them first.
  void holdTitles() { holding_ = true; }
  void releaseTitles();
  void dropHeldTitles();

  // At the start of a write: where this store's bookkeeping stands. rollBackTo(mark) takes back
  // what the write did to it since, once its changes are rolled back (to a savepoint of its own,
  // or with the transaction); one write at a time.
  struct Mark {
    int logged;
    std::uint64_t titles;
  };
  Mark mark();
  void rollBackTo(const Mark& mark);

  ChangePage changesSince(const std::optional<std::string>& cursor, int limit);
  // Drops the oldest deletes logged at or before the instant, at most `most` of them, and moves
  // the log's start past them (cursors from before them expire); how many were dropped.
  int dropTombstones(Millis loggedBy, int most);

  std::optional<Json> setting(const std::string& key);
  void putSetting(const std::string& key, const Json& value);
  std::optional<std::string> secret(const std::string& key);
  void putSecret(const std::string& key, const std::optional<std::string>& value);
  std::string databaseId();
  // The database the records are kept in (for the tables beside them, such as the tokens).
  Database& database() { return db_; }

 private:
  // data: the record's text for an upsert, nullptr for a delete.
  void logChange(const std::string& kind, const std::string& id, const char* op, const std::string* data);
  void indexTitle(const std::string& kind, const std::string& id, const Json& record, bool isNew);
  void unindexTitle(const std::string& kind, const std::string& id);
  // A change to the full-text index, by the row of search_rows: a new title (insert), another
  // (update), or none any more (a delete, with no title).
  struct TitleChange {
    enum class Op { Insert, Update, Delete } op;
    std::int64_t row;
    std::string title;
    std::uint64_t ordinal = 0;  // among the changes ever held
  };
  void changeTitle(TitleChange change);
  void writeTitle(const TitleChange& change);
  void writeHeldTitles();
  std::vector<Json> eventsByTitleInOrder(const std::string& text, const std::string& calendars, Millis now,
                                         int limit);
  std::int64_t logStart();
  std::int64_t headSeq();
  std::string cursorFor(std::int64_t seq);

  Database& db_;
  std::function<Millis()> clock_;
  std::string databaseId_;
  int logged_ = 0;
  bool holding_ = false;
  // The held changes not written yet, oldest first, and how many were ever held.
  std::vector<TitleChange> held_;
  std::uint64_t titlesHeld_ = 0;
  // Changes of earlier writes that the current write's search wrote out: taken back with it
  // if it is, and so held again.
  std::uint64_t writeStart_ = 0;
  std::vector<TitleChange> writtenForWrite_;
};

}  // namespace elvane::server
