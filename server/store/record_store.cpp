/*
 * Keeps JSON records as rows of entities, and beside them what is derived from them: the span and
 * calendar of events, a full-text index of titles, and a change log that sync clients read in
 * pages. A put or remove changes the row first, then the title index, then the log, all on one
 * connection, so the caller's transaction has to cover them. While holding_ is set, title changes
 * wait in memory until a search or releaseTitles() writes them. That memory is not undone by
 * SQLite, so mark() and rollBackTo() have to go with the savepoint of a write.
 */
#include "server/store/record_store.h"

#include <algorithm>
#include <array>

#include "server/api/api_answer.h"
#include "server/store/tokens.h"

namespace elvane::server {
namespace {

// Writes of these kinds leave an entry in the change log; a record of another kind is stored
// without one and does not show up in changesSince().
constexpr std::array<const char*, 7> kSyncedKinds = {"task",    "event",   "calendar",    "dependency",
                                                     "overlay", "account", "trigger_rule"};

// Takes digits alone: a sign, a space or an empty text gives nullopt. Eighteen digits at most keep
// the sum below 10^18, which fits in 64 bits, so the multiplication cannot overflow.
std::optional<std::int64_t> parseSeq(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Events of up to this length are found by their start alone, from this much before a window;
// longer ones through the length index (they are few).
constexpr Millis kShortEvent = 7 * kMillisPerDay;
// How many events a search reads in time order before it turns to the title index instead.
constexpr int kSearchWalk = 1000;

// The same two kinds that migration 5 copied into search_rows. A kind added here needs a migration
// that indexes its existing records, as put() adds a search row just for new ones.
bool isSearchedKind(const std::string& kind) { return kind == "event" || kind == "task"; }

// An absent or non-string field gives nullopt, which put() stores as NULL; the time comparisons in
// SQL then leave that event out.
std::optional<Millis> instantField(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return parseInstant(it->get<std::string>());
}

// No title counts as an empty one, just as Statement::text() reads a NULL, so put() sees no
// retitling between the two.
std::string titleOf(const Json& record) {
  auto it = record.find("title");
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Counts the UTF-8 bytes that do not continue a character (those not of the form 10xxxxxx): "é" is
// the two bytes C3 A9 and counts once. Trigrams are made of characters, so the byte length would
// let too short a text through to the title index.
std::size_t characterCount(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The text as one FTS5 phrase: with the trigram tokenizer, a substring of the title.
std::string phraseOf(const std::string& text) {
  // Inside the quotes, words such as OR and signs such as * are plain text to FTS5; a quote in the
  // text is doubled to stay part of it. For example, a"b becomes "a""b".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Reads the statement to its end, so a limit has to be in the SQL; column 0 has to hold the
// record's JSON.
std::vector<Json> collect(Statement& s) {
  std::vector<Json> out;
  while (s.step()) out.push_back(Json::parse(s.text(0)));
  return out;
}

}  // namespace

// The schema has to be migrated before, as this reads meta. The first store on a database gives it
// its id, and later ones read that id back and write nothing.
RecordStore::RecordStore(Database& db, std::function<Millis()> clock) : db_(db), clock_(std::move(clock)) {
  Statement read = db_.prepare("SELECT value FROM meta WHERE key = 'database_id'");
  if (read.step()) {
    databaseId_ = read.text(0);
    return;
  }
  // Eight bytes become 16 hex digits, high half first (0x3f gives "3f"). No dot can occur among
  // them, so changesSince() can split a cursor at its first dot.
  unsigned char bytes[8];
  fillRandom(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    databaseId_.push_back(kHex[b >> 4]);
    databaseId_.push_back(kHex[b & 15]);
  }
  db_.prepare("INSERT INTO meta (key, value) VALUES ('database_id', ?1)").bind(1, databaseId_).run();
  // Zero means that no delete has been dropped from the log yet; a value already there is kept.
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

bool RecordStore::has(const std::string& kind, const std::string& id) {
  Statement s = db_.prepare("SELECT 1 FROM entities WHERE kind = ?1 AND id = ?2");
  s.bind(1, kind).bind(2, id);
  return s.step();
}

std::vector<Json> RecordStore::list(const std::string& kind) {
  // An update leaves the rowid as it is, so an edited record keeps its place in the list.
  Statement s = db_.prepare("SELECT data FROM entities WHERE kind = ?1 ORDER BY rowid");
  s.bind(1, kind);
  return collect(s);
}

// Visits events that overlap the window from start up to but not including end: one that ends
// exactly at start or begins exactly at end is left out. Both views point into the current row and
// die with the next step, so a visitor has to copy what it wants to keep.
void RecordStore::visitEventsBetween(
    Millis start, Millis end, const std::function<void(std::string_view data, std::string_view calendarId)>& visit) {
  // The two halves split events by length, so none comes twice. A short event still running at ?1
  // cannot have begun more than ?3 before it: for a window from day 10, the first half reads
  // starts from day 3 on, and a six-day event begun on day 5 is found there. One of eight days
  // begun on day 1 or 3 is left to the second half.
  Statement s = db_.prepare(
      "SELECT data, calendar_id, start_ms, id FROM entities INDEXED BY entities_events_in_time "
      "WHERE kind = 'event' AND start_ms >= ?1 - ?3 AND start_ms < ?2 AND end_ms > ?1 "
      "AND end_ms - start_ms <= ?3 "
      "UNION ALL "
      "SELECT data, calendar_id, start_ms, id FROM entities "
      "INDEXED BY entities_events_by_length "
      "WHERE kind = 'event' AND end_ms - start_ms > ?3 AND start_ms < ?2 AND end_ms > ?1 "
      "ORDER BY 3, 4");
  s.bind(1, start).bind(2, end).bind(3, kShortEvent);
  while (s.step()) visit(s.textView(0), s.textView(1));
}

std::vector<Json> RecordStore::eventsBetween(Millis start, Millis end) {
  std::vector<Json> out;
  visitEventsBetween(start, end, [&](std::string_view data, std::string_view) { out.push_back(Json::parse(data)); });
  return out;
}

std::vector<Json> RecordStore::eventsOfCalendar(const std::string& calendarId) {
  // The index is partial, so the literal kind = 'event' has to stay for SQLite to use it. INDEXED
  // BY makes preparing fail when the index is gone: a migration that drops it has to change this
  // statement too.
  Statement s = db_.prepare(
      "SELECT data FROM entities INDEXED BY entities_events_of_calendar "
      "WHERE kind = 'event' AND calendar_id = ?1 ORDER BY rowid");
  s.bind(1, calendarId);
  return collect(s);
}

// path is a JSON path such as $.status. The value is compared as text without conversion, so "5"
// does not match a field holding the number 5.
std::vector<Json> RecordStore::listWhere(const std::string& kind, const std::string& path,
                                         const std::string& value) {
  Statement s =
      // By the primary key: weighing the indexes of events alone against `kind = ?1` would
      // make SQLite compile the statement afresh whenever ?1 is bound.
      db_.prepare(
          "SELECT data FROM entities INDEXED BY sqlite_autoindex_entities_1 "
          "WHERE kind = ?1 AND json_extract(data, ?2) = ?3 ORDER BY rowid");
  s.bind(1, kind).bind(2, path).bind(3, value);
  return collect(s);
}

// The ids are gathered before returning, so a caller can remove these events while going through
// them without disturbing a read of the same index. Their order is not specified.
std::vector<std::string> RecordStore::eventIdsOfCalendar(const std::string& calendarId) {
  Statement s = db_.prepare(
      "SELECT id FROM entities INDEXED BY entities_events_of_calendar "
      "WHERE kind = 'event' AND calendar_id = ?1");
  s.bind(1, calendarId);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::vector<Json> RecordStore::searchEvents(const std::string& text, const std::vector<std::string>& calendarIds,
                                            Millis now, int limit) {
  // One JSON array in one parameter keeps the SQL constant however many calendars are asked for.
  // An empty list matches no event.
  std::string calendars = Json(calendarIds).dump();
  // The events going on now (a bounded read: those started within kShortEvent, and the long
  // ones), then the later ones in time order with the titles read as they come: a common word
  // fills the page from the first rows. The walk is exact when it ran out of events or filled
  // the page; otherwise the title index answers (a rare word).
  Statement ongoing = db_.prepare(
      "SELECT data FROM ("
      "SELECT data, start_ms, end_ms, id, calendar_id FROM entities INDEXED BY entities_events_in_time "
      "WHERE kind = 'event' AND start_ms >= ?1 - ?4 AND start_ms < ?1 "
      "UNION ALL SELECT data, start_ms, end_ms, id, calendar_id FROM entities "
      "INDEXED BY entities_events_by_length "
      "WHERE kind = 'event' AND end_ms - start_ms > ?4 AND start_ms < ?1 - ?4 AND end_ms >= ?1) "
      "WHERE end_ms >= ?1 AND instr(lower(json_extract(data, '$.title')), lower(?2)) > 0 "
      "AND calendar_id IN (SELECT value FROM json_each(?3)) "
      "ORDER BY start_ms, id LIMIT ?5");
  // The first half takes starts within the last ?4 whatever the length, the second just earlier
  // ones, so an eight-day event begun two days ago comes once, from the first. One that ends
  // exactly now still counts as going on.
  ongoing.bind(1, now).bind(2, text).bind(3, calendars).bind(4, kShortEvent).bind(5, limit);
  std::vector<Json> out = collect(ongoing);
  // The walks read the time index in order and stop at the page's end: each row says whether it
  // matches (its data then, null otherwise).
  auto walk = [&](Statement& s) {
    // ?4 limits the rows read, not the matches: a row that does not match still comes back, as
    // NULL, so that walked counts it.
    s.bind(1, now).bind(2, text).bind(3, calendars).bind(4, kSearchWalk);
    int walked = 0;
    while (static_cast<int>(out.size()) < limit && s.step()) {
      ++walked;
      if (!s.isNull(0)) out.push_back(Json::parse(s.textView(0)));
    }
    // With a limit of 20, 15 matches after 300 rows are exact, as the events ran out; 15 after
    // 1000 rows are not, as later rows may match too. Exactly 1000 events also count as cut short,
    // which costs a second search but loses nothing.
    return static_cast<int>(out.size()) == limit || walked < kSearchWalk;
  };
  Statement upcoming = db_.prepare(
      "SELECT CASE WHEN instr(lower(json_extract(data, '$.title')), lower(?2)) > 0 "
      "AND calendar_id IN (SELECT value FROM json_each(?3)) THEN data END "
      "FROM entities INDEXED BY entities_events_in_time WHERE kind = 'event' AND start_ms >= ?1 "
      "ORDER BY start_ms, id LIMIT ?4");
  bool exact = walk(upcoming);
  // Past events come after all later ones, so they are read only when the upcoming walk reached
  // the last event and the page still has room.
  if (exact && static_cast<int>(out.size()) < limit) {
    std::size_t found = out.size();
    // Past ones latest first; those still going on were read above.
    Statement past = db_.prepare(
        "SELECT CASE WHEN end_ms < ?1 AND instr(lower(json_extract(data, '$.title')), lower(?2)) > 0 "
        "AND calendar_id IN (SELECT value FROM json_each(?3)) THEN data END "
        "FROM entities INDEXED BY entities_events_in_time WHERE kind = 'event' AND start_ms < ?1 "
        "ORDER BY start_ms DESC, id DESC LIMIT ?4");
    exact = walk(past);
    if (!exact) out.resize(found);
  }
  if (exact) return out;
  // Builds the whole page anew instead of adding to the rows found so far, so nothing has to be
  // merged or checked for doubles.
  return eventsByTitleInOrder(text, calendars, now, limit);
}

std::vector<Json> RecordStore::eventsByTitleInOrder(const std::string& text, const std::string& calendars,
                                                    Millis now, int limit) {
  // The index does not know titles still held, so a search in the middle of a transaction would
  // overlook records it has just written. With nothing held this writes nothing, which lets a
  // query_only connection search too.
  writeHeldTitles();
  // Every match sorted: upcoming first, soonest first, then past ones, latest first.
  if (characterCount(text) >= 3) {
    // The first sort key is 0 for events not yet over and 1 for past ones. Past starts are
    // negated, so that ascending order puts the latest first: 100 and 300 become -100 and -300,
    // and 300 leads. The third key orders ids upwards for the former and is the same for past
    // ones, which fall through to id DESC. This is the order of the walks in searchEvents().
    Statement s = db_.prepare(
        "SELECT e.data FROM search_titles s JOIN search_rows r ON r.row = s.rowid "
        "JOIN entities e ON e.kind = r.kind AND e.id = r.id "
        "WHERE search_titles MATCH ?1 AND r.kind = 'event' "
        "AND e.calendar_id IN (SELECT value FROM json_each(?2)) "
        "ORDER BY coalesce(e.end_ms, 0) < ?3, "
        "CASE WHEN coalesce(e.end_ms, 0) < ?3 THEN -e.start_ms ELSE e.start_ms END, "
        "CASE WHEN coalesce(e.end_ms, 0) < ?3 THEN '' ELSE e.id END, e.id DESC LIMIT ?4");
    s.bind(1, phraseOf(text)).bind(2, calendars).bind(3, now).bind(4, limit);
    return collect(s);
  }
  // Fewer than three characters are below what the title index holds.
  Statement s = db_.prepare(
      "SELECT data FROM entities WHERE kind = 'event' "
      "AND instr(lower(json_extract(data, '$.title')), lower(?1)) > 0 "
      "AND calendar_id IN (SELECT value FROM json_each(?2)) "
      "ORDER BY coalesce(end_ms, 0) < ?3, "
      "CASE WHEN coalesce(end_ms, 0) < ?3 THEN -start_ms ELSE start_ms END, "
      "CASE WHEN coalesce(end_ms, 0) < ?3 THEN '' ELSE id END, id DESC LIMIT ?4");
  s.bind(1, text).bind(2, calendars).bind(3, now).bind(4, limit);
  return collect(s);
}

std::vector<Json> RecordStore::searchTasks(const std::string& text, int limit) {
  writeHeldTitles();
  std::vector<Json> out;
  // Open tasks first, then the rest, a task without a status among them. The second pass asks for
  // what is left of the page: with a limit of 10 and 7 open matches, it reads at most 3.
  for (int open : {1, 0}) {
    int wanted = limit - static_cast<int>(out.size());
    if (wanted <= 0) break;
    // Matches come from either source in row order, so the first ones end the read.
    if (characterCount(text) >= 3) {
      Statement s = db_.prepare(
          "SELECT e.data FROM search_titles s JOIN search_rows r ON r.row = s.rowid "
          "JOIN entities e ON e.kind = r.kind AND e.id = r.id "
          "WHERE search_titles MATCH ?1 AND r.kind = 'task' "
          "AND (coalesce(json_extract(e.data, '$.status'), '') = 'open') = ?2 ORDER BY s.rowid LIMIT ?3");
      s.bind(1, phraseOf(text)).bind(2, open).bind(3, wanted);
      for (Json& t : collect(s)) out.push_back(std::move(t));
    } else {
      Statement s = db_.prepare(
          "SELECT data FROM entities WHERE kind = 'task' "
          "AND instr(lower(json_extract(data, '$.title')), lower(?1)) > 0 "
          "AND (coalesce(json_extract(data, '$.status'), '') = 'open') = ?2 ORDER BY rowid LIMIT ?3");
      s.bind(1, text).bind(2, open).bind(3, wanted);
      for (Json& t : collect(s)) out.push_back(std::move(t));
    }
  }
  return out;
}

// Returns whether anything was written. The row, its title and its log entry are separate
// statements: without a transaction around the call, a failure between them would leave the index
// or the log behind the record.
bool RecordStore::put(const std::string& kind, const std::string& id, const Json& record) {
  // Bytes that are not valid UTF-8 are replaced instead of making dump() throw, so one bad string
  // does not fail the write.
  std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
  // An event's span and calendar are kept beside it for the time index.
  std::optional<Millis> start, end;
  std::optional<std::string> calendar;
  if (kind == "event") {
    start = instantField(record, "start_at");
    end = instantField(record, "end_at");
    if (auto it = record.find("calendar_id"); it != record.end() && it->is_string())
      calendar = it->get<std::string>();
  }
  // Parameters 4 to 6 mean the same in the update and the insert below, and have to stay so. Unset
  // values are bound as NULL, so an update also clears a span or calendar the event no longer has.
  auto bindSpan = [&](Statement& s) {
    if (start) s.bind(4, *start); else s.bindNull(4);
    if (end) s.bind(5, *end); else s.bindNull(5);
    s.bind(6, calendar);
  };
  Statement read = db_.prepare("SELECT data, json_extract(data, '$.title') FROM entities WHERE kind = ?1 AND id = ?2");
  read.bind(1, kind).bind(2, id);
  bool isNew = !read.step();
  if (!isNew) {
    // An unchanged record gets no new sequence number, so sync clients are not sent it again.
    if (read.textView(0) == text) return false;
    // Compared before the update runs. Moving an event without renaming it thus leaves the
    // full-text index alone.
    bool retitled = read.text(1) != titleOf(record);
    Statement update =
        db_.prepare("UPDATE entities SET data = ?3, start_ms = ?4, end_ms = ?5, calendar_id = ?6 "
                    "WHERE kind = ?1 AND id = ?2");
    update.bind(1, kind).bind(2, id).bind(3, text);
    bindSpan(update);
    update.run();
    if (retitled && isSearchedKind(kind)) indexTitle(kind, id, record, false);
  } else {
    Statement insert =
        db_.prepare("INSERT INTO entities (kind, id, data, start_ms, end_ms, calendar_id) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, kind).bind(2, id).bind(3, text);
    bindSpan(insert);
    insert.run();
    if (isSearchedKind(kind)) indexTitle(kind, id, record, true);
  }
  // The entry carries its own copy of the record, so changesSince() answers from the log alone.
  if (isSyncedKind(kind)) logChange(kind, id, "upsert", &text);
  return true;
}

bool RecordStore::remove(const std::string& kind, const std::string& id) {
  db_.prepare("DELETE FROM entities WHERE kind = ?1 AND id = ?2").bind(1, kind).bind(2, id).run();
  // changes() speaks of the last completed write, so it has to be asked before the title or log
  // statements run. An unknown id ends here and leaves no delete in the log.
  if (db_.changes() == 0) return false;
  if (isSearchedKind(kind)) unindexTitle(kind, id);
  if (isSyncedKind(kind)) logChange(kind, id, "delete", nullptr);
  return true;
}

// The row number in search_rows is also the title's rowid in the full-text table. search_rows is
// written at once, even while titles are held, so the number is known here and just the full-text
// write waits.
void RecordStore::indexTitle(const std::string& kind, const std::string& id, const Json& record, bool isNew) {
  if (isNew) {
    db_.prepare("INSERT INTO search_rows (kind, id) VALUES (?1, ?2)").bind(1, kind).bind(2, id).run();
    // Has to follow the insert directly, since another insert on this connection would change the
    // rowid it reads.
    changeTitle({TitleChange::Op::Insert, db_.lastInsertRowid(), titleOf(record)});
    return;
  }
  Statement row = db_.prepare("SELECT row FROM search_rows WHERE kind = ?1 AND id = ?2");
  if (!row.bind(1, kind).bind(2, id).step()) return;
  changeTitle({TitleChange::Op::Update, row.integer(0), titleOf(record)});
}

void RecordStore::unindexTitle(const std::string& kind, const std::string& id) {
  Statement row = db_.prepare("SELECT row FROM search_rows WHERE kind = ?1 AND id = ?2");
  if (!row.bind(1, kind).bind(2, id).step()) return;
  // Needs the row number, so it comes before the search_rows entry is deleted.
  changeTitle({TitleChange::Op::Delete, row.integer(0), {}});
  db_.prepare("DELETE FROM search_rows WHERE kind = ?1 AND id = ?2").bind(1, kind).bind(2, id).run();
}

void RecordStore::changeTitle(TitleChange change) {
  if (!holding_) return writeTitle(change);
  // Ordinals rise with each held change, so comparing one with writeStart_ tells whether the
  // current write made it or an earlier one.
  change.ordinal = titlesHeld_++;
  held_.push_back(std::move(change));
}

void RecordStore::writeTitle(const TitleChange& change) {
  switch (change.op) {
    case TitleChange::Op::Insert:
      db_.prepare("INSERT INTO search_titles (rowid, title) VALUES (?1, ?2)")
          .bind(1, change.row)
          .bind(2, change.title)
          .run();
      return;
    case TitleChange::Op::Update:
      db_.prepare("UPDATE search_titles SET title = ?2 WHERE rowid = ?1")
          .bind(1, change.row)
          .bind(2, change.title)
          .run();
      return;
    case TitleChange::Op::Delete:
      db_.prepare("DELETE FROM search_titles WHERE rowid = ?1").bind(1, change.row).run();
      return;
  }
}

void RecordStore::writeHeldTitles() {
  // Taken first: a write that fails leaves nothing held twice (the transaction fails with it).
  std::vector<TitleChange> held;
  held.swap(held_);
  // In the order they were made, because a row number can be used again: when row 9 is removed and
  // a new record gets 9, the delete has to reach the index before the insert.
  for (TitleChange& change : held) {
    writeTitle(change);
    // A change of an earlier write that goes out now lands in the current write's savepoint. It is
    // remembered, as taking back this write would undo it as well.
    if (change.ordinal < writeStart_) writtenForWrite_.push_back(std::move(change));
  }
}

// Belongs before the commit, so that titles reach the index in the same transaction as their
// records.
void RecordStore::releaseTitles() {
  holding_ = false;
  writeHeldTitles();
  writtenForWrite_.clear();
}

// For a transaction that is rolled back: the records behind these titles are gone, so writing them
// would index what does not exist.
void RecordStore::dropHeldTitles() {
  holding_ = false;
  held_.clear();
  writtenForWrite_.clear();
}

// Notes the in-memory state at the start of a write, together with its savepoint. The list of
// titles written for the previous write is cleared, since that write is no longer taken back on
// its own.
RecordStore::Mark RecordStore::mark() {
  writeStart_ = titlesHeld_;
  writtenForWrite_.clear();
  return Mark{logged_, titlesHeld_};
}

// Say three titles (0 to 2) were held at the mark, the write added 3 and 4, and a search wrote out
// all five. Rolling back undoes them in the database; 0 to 2 return to held_, 3 and 4 are gone,
// and the next change gets ordinal 3 again.
void RecordStore::rollBackTo(const Mark& mark) {
  logged_ = mark.logged;
  // The write's own changes go; those of earlier writes that it wrote out were rolled back with
  // it, so they are held again, before any still held (which are newer).
  std::erase_if(held_, [&](const TitleChange& change) { return change.ordinal >= mark.titles; });
  held_.insert(held_.begin(), std::make_move_iterator(writtenForWrite_.begin()),
               std::make_move_iterator(writtenForWrite_.end()));
  writtenForWrite_.clear();
  titlesHeld_ = mark.titles;
}

void RecordStore::logChange(const std::string& kind, const std::string& id, const char* op,
                            const std::string* data) {
  // The record's earlier entry is superseded by this one (through changes_by_entity).
  db_.prepare("DELETE FROM changes WHERE entity_type = ?1 AND entity_id = ?2").bind(1, kind).bind(2, id).run();
  // A new row instead of an update, so the change moves to the end of the log. AUTOINCREMENT never
  // reuses a number, even that of the entry just deleted: a record last logged as 57 comes back as
  // 58, and a client at cursor 57 sees it.
  Statement s = db_.prepare(
      "INSERT INTO changes (entity_type, entity_id, op, data, at_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, kind).bind(2, id).bind(3, op).bind(5, clock_());
  if (data != nullptr)
    s.bind(4, *data);
  else
    s.bindNull(4);
  s.run();
  ++logged_;
}

// Reading resets the count, so a second call gives 0 until another change is logged.
int RecordStore::takeLoggedCount() {
  int n = logged_;
  logged_ = 0;
  return n;
}

// The highest sequence number among the deletes dropped so far; an unreadable value counts as 0.
std::int64_t RecordStore::logStart() {
  Statement s = db_.prepare("SELECT value FROM meta WHERE key = 'log_start'");
  if (!s.step()) return 0;
  return parseSeq(s.text(0)).value_or(0);
}

// sqlite_sequence remembers the last number given even when its row is gone: after entry 9 is
// dropped, MAX(seq) would fall back to 8, while this stays at 9. It has no row before the first
// change.
std::int64_t RecordStore::headSeq() {
  Statement s = db_.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
  std::int64_t head = s.step() ? s.integer(0) : 0;
  return std::max(head, logStart());
}

// The database's id in front lets changesSince() turn away a cursor that another database issued.
std::string RecordStore::cursorFor(std::int64_t seq) { return databaseId_ + "." + std::to_string(seq); }

// Without a cursor the read starts at 0 and runs through the whole log. The page and the head
// number have to come from one state of the database, or a change logged between the two reads
// would be skipped.
ChangePage RecordStore::changesSince(const std::optional<std::string>& cursor, int limit) {
  ChangePage page;
  std::int64_t since = 0;
  if (cursor) {
    size_t dot = cursor->find('.');
    std::optional<std::int64_t> seq;
    if (dot != std::string::npos && cursor->substr(0, dot) == databaseId_)
      seq = parseSeq(cursor->substr(dot + 1));
    // With a log start of 40, cursor 39 has expired, as it may have missed a dropped delete; 40
    // itself is still good. A number above the head was not given out by this log as it stands.
    if (!seq || *seq < logStart() || *seq > headSeq()) {
      page.expired = true;
      return page;
    }
    since = *seq;
  }
  Statement s = db_.prepare(
      "SELECT seq, entity_type, entity_id, op, data FROM changes WHERE seq > ?1 ORDER BY seq LIMIT ?2");
  // One row more than the page holds: if it arrives, there is more to read, and it is neither
  // returned nor counted into the cursor.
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
    // Stored data is JSON text already and goes in as it is; a delete has NULL here and becomes
    // null.
    out += s.isNull(4) ? std::string_view("null") : s.textView(4);
    out += '}';
    ++taken;
  }
  out += ']';
  // On the last page the cursor moves to the head, past numbers whose entries are gone. If the
  // last entry is 50 and delete 60 was dropped, a cursor at 50 would be expired at the next call,
  // while 60 is not.
  page.nextCursor = cursorFor(page.hasMore ? last : std::max(last, headSeq()));
  return page;
}

// Drops at most the given number of deletes per call, oldest first, and returns how many went; a
// result equal to that number means there may be more.
int RecordStore::dropTombstones(Millis loggedBy, int most) {
  // Through changes_deletes_by_time: reads only the deletes it drops, plus one. Mostly there
  // are none: one look at the index says so, without the deleting statement's set-up.
  Statement any = db_.prepare("SELECT 1 FROM changes WHERE op = 'delete' AND at_ms <= ?1 LIMIT 1");
  if (!any.bind(1, loggedBy).step()) return 0;
  Statement drop = db_.prepare(
      "DELETE FROM changes WHERE seq IN (SELECT seq FROM changes WHERE op = 'delete' AND at_ms <= ?1 "
      "ORDER BY at_ms LIMIT ?2) RETURNING seq");
  drop.bind(1, loggedBy).bind(2, most);
  std::int64_t upTo = -1;
  int dropped = 0;
  while (drop.step()) {
    // RETURNING promises no order, so the highest number is looked for.
    upTo = std::max(upTo, drop.integer(0));
    ++dropped;
  }
  // Dropping deletes 12 and 30 moves the start to 30, so a client at 20 has to start over instead
  // of keeping a record that is gone. This belongs in one transaction with the delete above. The
  // start never moves back, as deletes go by time and not by number.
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

// Settings are not entities: a change here leaves no log entry, so changesSince() does not report
// it.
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

// No value deletes the row, so that secret() then answers nullopt. Values are plain text here, not
// JSON as in settings.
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
