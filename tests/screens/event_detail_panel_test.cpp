/*
 * Drives the event detail panel through a scripted page and checks what it draws and what it hands
 * back to its owner. Each test builds a PanelPage, which plays the shell: it holds the records,
 * passes them to the panel on redraw, and stores the callback that comes with an edit, a delete or
 * a notes change until the test answers it. A test changes the public data fields, calls
 * host.redraw(), acts through click(), type() or pick(), and then reads the page or the recorded
 * requests. An answer can therefore be held back, refused, left empty or delivered after another
 * event is on show. Most expectations sit in case tables whose rows state only what differs from
 * plainEvent().
 */
#include "client/screens/event_detail_panel.h"

#include <gtest/gtest.h>

#include "client/screens/locale_format.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;
using Query = TestPage::Query;

Record record(Json fields) { return Record::fromJson(std::move(fields)); }

// The baseline that the cases alter. Its times are UTC instants, and Berlin is one hour ahead on
// this date, so the panel shows 10:00 to 11:00. The null fields make it a single event with
// nothing pending and no notes.
Json plainEvent() {
  return {{"id", "e1"},
          {"title", "Design review"},
          {"location", "Room 4B"},
          {"start_at", "2025-03-10T09:00:00.000Z"},  // 10:00 in Berlin
          {"end_at", "2025-03-10T10:00:00.000Z"},
          {"all_day", false},
          {"series_id", nullptr},
          {"recurrence", nullptr},
          {"push_state", nullptr},
          {"overlay", nullptr}};
}

// Takes the record by value, so the caller's object keeps its fields. Keys are replaced whole and
// not merged: a change to "overlay" or "recurrence" swaps the entire value, and a null stays in
// the record as a null. Calls can be nested, and the outer changes win.
Json with(Json record, const Json& changes) {
  for (auto& [key, value] : changes.items()) record[key] = value;
  return record;
}

// One request from the panel, in the order it was made. Only an edit fills changes; for a delete
// or notes it is null. Attach requests go to PanelPage::attached instead, because they carry no
// callback to answer.
struct Sent {
  std::string what;  // "edit", "delete", "notes"
  Json changes;
  std::string text;  // the scope or the notes
};

// One panel on the screen host. Edits, deletes and notes are recorded and
// answered by the test through answer(), passed on as the shell does.
class PanelPage {
 public:
  // The locale is set before the first draw because the panel's dates and times are written in it.
  // The draw function reads the members through this on each draw, so a test that changes a field
  // must redraw before it looks at the page.
  explicit PanelPage(Json event, const char* locale = "en_US") : event_(record(std::move(event))) {
    setDisplayLocale(locale);
    host.show([this] {
      // As the shell draws it: the data first, then the panel.
      screens::EventDetailPanel::Data data{.event = event_,
                                           .calendar = calendar,
                                           .deps = deps,
                                           .tasks = tasks,
                                           .timeZone = timeZone,
                                           .localZone = "Europe/Berlin",
                                           .writeIssue = writeIssue};
      // update() has to come before view(), so that the panel adjusts its own state to the record
      // (a new id, a calendar turned read-only) before it draws from it.
      panel_.update(data);
      return panel_.view(data);
    });
  }
  // The display locale is set by a free function and is not held by the page, so it would outlast
  // this object. Setting it again here keeps a de_DE test from changing what the next test reads.
  ~PanelPage() { setDisplayLocale(""); }

  // The shell hands in another record (a newer copy, or another event).
  void show(Json event) {
    event_ = record(std::move(event));
    host.redraw();
  }
  // Delivers the result of the request now waiting. A failed ASSERT_TRUE leaves only this
  // function, so the test goes on after it, with the failure recorded.
  void answer(Result<void> result) {
    ASSERT_TRUE(pending_) << "nothing is waiting for an answer";
    // The callback is taken out before it runs, so a request made during the call can fill
    // pending_ without being wiped afterwards. The explicit nullptr makes waiting() false whatever
    // the move leaves behind.
    auto done = std::move(pending_);
    pending_ = nullptr;
    done(result);
    host.settle();
  }
  // Completes the request with std::nullopt, which stands for no answer and is neither success nor
  // failure. Call it only after an action that sent something: it runs the callback without the
  // check that answer() makes.
  void noAnswer() {
    auto done = std::move(pending_);
    pending_ = nullptr;
    done(std::nullopt);
    host.settle();
  }
  bool waiting() const { return static_cast<bool>(pending_); }

  // Settles the host before returning, so the caller sees the page as it is after the click. The
  // result tells whether the click took place; callers that ignore it rely on their later
  // expectations to notice a missing button.
  bool click(const std::string& button) {
    bool clicked = page.click(page.button(button));
    host.settle();
    return clicked;
  }
  // Sets the whole text of the field in one input and does not append to it. Typing key by key is
  // imitated by calling it with longer and longer texts.
  bool type(const std::string& field, const std::string& text) {
    bool typed = page.input(page.field(field), text);
    host.settle();
    return typed;
  }
  // Expects the option's value, such as "P14D" or "following", and not the words shown for it.
  bool pick(const std::string& choice, const std::string& value) {
    bool picked = page.change(page.field(choice), value);
    host.settle();
    return picked;
  }
  // A missing field gives a marker text, not an empty one, so a failed comparison tells "not
  // there" from "there but empty", and no null pointer is followed. chosen(), alert() and
  // heading() do the same.
  std::string value(const std::string& field) const {
    const DomNode* f = page.field(field);
    return f ? f->attr("value") : "<no field>";
  }
  // The value of the selected option of a choice.
  std::string chosen(const std::string& choice) const {
    const DomNode* select = page.field(choice);
    if (!select) return "<no choice>";
    for (const auto& option : select->children)
      if (option->has("selected")) return option->attr("value");
    return "<none selected>";
  }
  std::string alert() const {
    const DomNode* a = page.find(Query::role("alert"));
    return a ? a->textContent() : "<no alert>";
  }
  std::string heading() const {
    const DomNode* h = page.find(Query::tag("h2"));
    return h ? h->textContent() : "<no heading>";
  }
  // The lines under "Depends on this".
  std::vector<std::string> depLines() const {
    // Three outcomes stay apart: a marker line when there is no list, no lines when the list is
    // drawn empty, and one line per child otherwise. The dependency cases need the difference
    // between an empty list and "Nothing attached."
    std::vector<std::string> out;
    const DomNode* list = page.find(Query::cls("deplist"));
    if (!list) return {"<no list>"};
    for (const auto& li : list->children) out.push_back(li->textContent());
    return out;
  }

  // Declared before page, which is bound to it during construction; members are initialised in
  // this order.
  ui::ScreenHost host;
  TestPage& page = host.page();
  // Left default-constructed, it stands for a calendar the store does not know. The panel then
  // shows no calendar line and still offers Edit and Delete.
  Record calendar;
  std::vector<Record> deps;
  RecordMap tasks;
  std::string timeZone = "Europe/Berlin";
  std::optional<std::string> writeIssue;
  std::vector<Sent> sent;
  std::vector<AttachRequest> attached;
  int closed = 0;

 private:
  Record event_;
  // Holds one callback only. A second request sent before the first is answered replaces it, so
  // tests answer in between when they need both results.
  MutationDone<Result<void>> pending_;
  // The handlers capture this and write to the members above, so the panel comes last: it is built
  // after them and destroyed before them. Each handler first records the request and then keeps
  // the callback, wrapped by host.passOn(). Nothing is answered here, which leaves the panel in
  // its waiting state until the test decides.
  EventDetailPanel panel_{{
      .onClose = [this] { ++closed; },
      .onEdit =
          [this](Json changes, std::string scope, MutationDone<Result<void>> done) {
            sent.push_back({"edit", std::move(changes), std::move(scope)});
            pending_ = host.passOn(std::move(done));
          },
      .onDelete =
          [this](std::string scope, MutationDone<Result<void>> done) {
            sent.push_back({"delete", nullptr, std::move(scope)});
            pending_ = host.passOn(std::move(done));
          },
      .onNotes =
          [this](std::string notes, MutationDone<Result<void>> done) {
            sent.push_back({"notes", nullptr, std::move(notes)});
            pending_ = host.passOn(std::move(done));
          },
      .onAttach = [this](const AttachRequest& r) { attached.push_back(r); },
  }};
};

TEST(EventDetailPanelTest, ShowsTheEventWithItsSections) {
  PanelPage p(plainEvent());
  EXPECT_TRUE(p.page.find(Query::cls("detail").withRole("complementary")) ||
              p.page.find(Query::cls("detail")));
  const DomNode* aside = p.page.find(Query::cls("detail"));
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->attr("aria-label"), "Event detail");
  const DomNode* close = p.page.button("Close");
  ASSERT_TRUE(close);
  // The button is looked up by its accessible name "Close", while its visible text is only the
  // multiplication sign, written here as UTF-8 bytes.
  EXPECT_EQ(close->textContent(), "\xC3\x97");
  EXPECT_EQ(p.heading(), "Design review");
  // The bytes before AM are a narrow no-break space. The literal is split there because a hex
  // escape takes in all hex digits that follow, and the A of AM is one.
  EXPECT_TRUE(p.page.find(Query::text("Mon, Mar 10, 10:00\xE2\x80\xAF" "AM \xE2\x80\x93 11:00\xE2\x80\xAF" "AM \xC2\xB7 Room 4B")));
  EXPECT_TRUE(p.page.button("Edit"));
  EXPECT_TRUE(p.page.button("Delete"));
  for (const char* heading : {"Notes (Elvane only)", "Depends on this", "Attach a task"})
    EXPECT_TRUE(p.page.find(Query::role("heading").name(heading))) << heading;
  const DomNode* notes = p.page.field("Notes");
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->tag, "textarea");
  EXPECT_EQ(notes->attr("rows"), "3");
  EXPECT_EQ(p.depLines(), (std::vector<std::string>{"Nothing attached."}));
  EXPECT_EQ(p.page.field("Task title")->attr("placeholder"), "Request PTO");
  // One week and the default nag are the starting choices. A task attached without touching the
  // lists would carry these values.
  EXPECT_EQ(p.chosen("Lead time"), "P7D");
  EXPECT_EQ(p.chosen("Nag"), "default");
  std::vector<std::string> leadWords;
  for (const auto& option : p.page.field("Lead time")->children) leadWords.push_back(option->textContent());
  EXPECT_EQ(leadWords, (std::vector<std::string>{"1 day before", "3 days before", "1 week before",
                                                 "2 weeks before", "30 days before"}));
  EXPECT_TRUE(p.page.button("Attach"));
  EXPECT_EQ(p.alert(), "<no alert>");
}

TEST(EventDetailPanelTest, SaysWhatTheEventIs) {
  const Json work = {{"id", "c1"}, {"name", "Work"}, {"color", "#3d85c6"}, {"writable", true},
                     {"access_role", "owner"}};
  // A row covers one source of the calendar or repeat line. The weekly rule comes from the rrule
  // field without a prefix, the monthly one from a recurrence list whose RRULE line stands second,
  // so it cannot be found by position. A series id without a rule falls back to "Repeats". The two
  // read-only rows differ in access_role: an owner is told to enable writing, a reader that the
  // provider allows no more than reading.
  struct Case {
    const char* name;
    Json event;     // changes to the plain event
    Json calendar;  // null: the store does not know it
    std::string calendarLine;  // "" for none
    std::string repeats;       // "" for none
    std::string readOnly;      // "" when Edit and Delete are offered
  } cases[] = {
      {"a plain event on a writable calendar", Json::object(), work, "Work", "", ""},
      {"an unknown calendar", Json::object(), nullptr, "", "", ""},
      {"an occurrence of a weekly series", {{"series_id", "s1"}, {"rrule", "FREQ=WEEKLY;BYDAY=MO"}}, work, "Work",
       "Every week on Monday", ""},
      {"a recurring event with iCalendar lines",
       {{"recurrence", Json::array({"EXDATE:20250317T090000Z", "RRULE:FREQ=MONTHLY;BYDAY=-1FR"})}}, work, "Work",
       "Every month on the last Friday", ""},
      {"an occurrence whose rule is not known", {{"series_id", "s1"}}, work, "Work", "Repeats", ""},
      {"writing switched off", Json::object(), with(work, {{"writable", false}}), "Work", "",
       "Read-only: Work \xE2\x80\x94 enable writing in Calendars."},
      {"a calendar its provider lets us only read", Json::object(),
       with(work, {{"name", "Holidays"}, {"writable", false}, {"access_role", "reader"}}), "Holidays", "",
       "Read-only: Holidays \xE2\x80\x94 its provider allows reading only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelPage p(with(plainEvent(), c.event));
    if (!c.calendar.is_null()) p.calendar = record(c.calendar);
    // The constructor has already handed the draw function to the host, so a calendar assigned
    // afterwards needs a redraw to reach the panel.
    p.host.redraw();
    const DomNode* line = p.page.find(Query::cls("cal"));
    const DomNode* dot = line && !line->children.empty() ? line->children[0].get() : nullptr;
    EXPECT_EQ(line ? line->textContent() : "", c.calendarLine);
    EXPECT_TRUE(c.calendarLine.empty() || (dot && dot->hasClass("dot")));
    // Checks both directions at once. With a rule expected, its text must be found; with none
    // expected, the fallback word "Repeats" must be absent.
    EXPECT_EQ(p.page.find(Query::text(c.repeats.empty() ? "Repeats" : c.repeats)) != nullptr, !c.repeats.empty());
    EXPECT_EQ(static_cast<bool>(p.page.button("Edit")), c.readOnly.empty());
    EXPECT_EQ(static_cast<bool>(p.page.button("Delete")), c.readOnly.empty());
    EXPECT_TRUE(c.readOnly.empty() || p.page.find(Query::text(c.readOnly))) << c.readOnly;
    // Notes and attaching a task stay: they live in Elvane.
    EXPECT_TRUE(p.page.field("Notes"));
    EXPECT_TRUE(p.page.button("Attach"));
  }
}

TEST(EventDetailPanelTest, AnOpenFormClosesWhenTheCalendarTurnsReadOnly) {
  PanelPage p(plainEvent());
  p.calendar = record({{"id", "c1"}, {"name", "Work"}, {"writable", true}, {"access_role", "owner"}});
  p.host.redraw();
  p.click("Edit");
  ASSERT_TRUE(p.page.field("Event title"));
  // Only writable changes; the record is for the same calendar and the event stays the same. The
  // form must therefore close because of the calendar alone, with no click in between.
  p.calendar = record({{"id", "c1"}, {"name", "Work"}, {"writable", false}, {"access_role", "owner"}});
  p.host.redraw();
  EXPECT_FALSE(p.page.field("Event title"));
  EXPECT_FALSE(p.page.button("Save"));
  EXPECT_TRUE(p.page.find(Query::text("Read-only: Work \xE2\x80\x94 enable writing in Calendars.")));
}

TEST(EventDetailPanelTest, SaysWhenWithoutSeconds) {
  const std::string am = "\xE2\x80\xAF" "AM", to = " \xE2\x80\x93 ";
  // Two rows depend on the zone. An end at 23:30 UTC is 00:30 the next day in Berlin, so the line
  // names March 11 and 12:30 AM. The weekend ends at 22:00 UTC on March 30, which is midnight
  // starting March 31 because summer time began that day; the end is exclusive, so the last day
  // shown is March 30. The span is 47 hours, so counting days in blocks of 24 hours would give the
  // wrong length.
  struct Case {
    const char* name;
    Json fields;
    std::string line;
  } cases[] = {
      {"an hour in the morning", Json::object(), "Mon, Mar 10, 10:00" + am + to + "11:00" + am},
      {"past midnight", {{"end_at", "2025-03-10T23:30:00.000Z"}}, "Mon, Mar 10, 10:00" + am + to + "Tue, Mar 11, 12:30" + am},
      {"no end", {{"end_at", nullptr}}, "Mon, Mar 10, 10:00" + am},
      {"one whole day",
       {{"all_day", true}, {"start_date", "2025-03-14"}, {"start_at", "2025-03-13T23:00:00.000Z"},
        {"end_at", "2025-03-14T23:00:00.000Z"}},
       "Fri, Mar 14, all day"},
      {"a weekend away, across the end of March",
       {{"all_day", true}, {"start_date", "2025-03-29"}, {"start_at", "2025-03-28T23:00:00.000Z"},
        {"end_at", "2025-03-30T22:00:00.000Z"}},
       "Sat, Mar 29" + to + "Sun, Mar 30"},
      {"a start that does not read", {{"start_at", "soon"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The inner call removes the location, which would otherwise be added to the line after a
    // middle dot. The outer call then applies the row, so a row could still bring a location back.
    PanelPage p(with(with(plainEvent(), {{"location", nullptr}}), c.fields));
    const DomNode* line = p.page.find(Query::cls("mut"));
    // The line must exist even when the start cannot be read; that row expects an empty line and
    // not a missing one.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->textContent(), c.line);
  }
}

TEST(EventDetailPanelTest, SyncLinesFollowThePushStateAndTheWriteIssue) {
  // The two sources are independent. The push state alone gives the general warning, while a write
  // issue gives a warning with its own text, even with no push state. The issue is inserted as it
  // stands, so "Quota exceeded" runs on into the next sentence without a full stop.
  struct Case {
    const char* name;
    Json pushState;
    std::optional<std::string> issue;
    bool syncing;
    std::string warning;  // "" for none
  } cases[] = {
      {"nothing pending", nullptr, std::nullopt, false, ""},
      {"pending", "pending", std::nullopt, true, ""},
      {"failed", "failed", std::nullopt, false,
       "Couldn't save to the calendar provider. See Accounts to retry."},
      {"a pending write's error", nullptr, "Quota exceeded", false,
       "Couldn't save to the calendar provider: Quota exceeded See Accounts to retry."},
  };
  for (const Case& c : cases) {
    PanelPage p(with(plainEvent(), {{"push_state", c.pushState}}));
    p.writeIssue = c.issue;
    p.host.redraw();
    EXPECT_EQ(static_cast<bool>(p.page.find(Query::text("Syncing to the calendar\xE2\x80\xA6"))), c.syncing)
        << c.name;
    const DomNode* warning = p.page.find(Query::cls("warn"));
    EXPECT_EQ(warning ? warning->textContent() : "", c.warning) << c.name;
  }
}

TEST(EventDetailPanelTest, ScopeControlsFollowTheKindOfEvent) {
  // The scope is sent even when no choice is shown: a plain event is edited with "all" and deleted
  // with "this". An occurrence starts at "this" for both, a recurring master at "all".
  struct Case {
    const char* name;
    Json fields;
    std::string applyTo;      // the choice's starting value, "" when not shown
    std::string deleteScope;  // likewise
    std::string editSends, deleteSends;
  } cases[] = {
      {"a plain event", Json::object(), "", "", "all", "this"},
      {"an occurrence", {{"series_id", "s1"}}, "this", "this", "this", "this"},
      {"a recurring master", {{"recurrence", Json::array({"RRULE:FREQ=WEEKLY"})}}, "all", "all", "all", "all"},
  };
  for (const Case& c : cases) {
    PanelPage p(with(plainEvent(), c.fields));
    p.click("Edit");
    EXPECT_EQ(p.page.field("Apply to") ? p.chosen("Apply to") : "", c.applyTo) << c.name;
    p.click("Save");
    ASSERT_EQ(p.sent.size(), 1u) << c.name;
    EXPECT_EQ(p.sent[0].text, c.editSends) << c.name;
    // The success ends editing, so the delete that follows starts from a closed form. It also uses
    // up pending_ before the delete request takes its place.
    p.answer(Result<void>());
    p.click("Delete");
    EXPECT_EQ(p.page.field("Delete scope") ? p.chosen("Delete scope") : "", c.deleteScope) << c.name;
    p.click("Confirm delete");
    ASSERT_EQ(p.sent.size(), 2u) << c.name;
    EXPECT_EQ(p.sent[1].what, "delete") << c.name;
    EXPECT_EQ(p.sent[1].text, c.deleteSends) << c.name;
  }
}

TEST(EventDetailPanelTest, EditAndDeleteShareOneScopeWithTheirOwnLabels) {
  PanelPage p(with(plainEvent(), {{"series_id", "s1"}}));
  p.click("Edit");
  std::vector<std::string> editLabels, deleteLabels;
  for (const auto& option : p.page.field("Apply to")->children) editLabels.push_back(option->textContent());
  EXPECT_EQ(editLabels,
            (std::vector<std::string>{"This event only", "This and following", "All events in the series"}));
  // The scope picked here must survive Cancel and turn up as the starting value of the delete
  // choice, which shows that both controls work on the same state.
  EXPECT_TRUE(p.pick("Apply to", "following"));
  p.click("Cancel");
  p.click("Delete");
  for (const auto& option : p.page.field("Delete scope")->children) deleteLabels.push_back(option->textContent());
  EXPECT_EQ(deleteLabels, (std::vector<std::string>{"This event only", "This and following", "All events"}));
  EXPECT_EQ(p.chosen("Delete scope"), "following");
  EXPECT_TRUE(p.page.find(Query::role("button").name("Confirm delete").withClass("danger")));
  p.click("Cancel");
  EXPECT_FALSE(p.page.button("Confirm delete"));
  EXPECT_TRUE(p.page.button("Delete"));
  EXPECT_TRUE(p.sent.empty());
}

TEST(EventDetailPanelTest, TheFormSendsItsFieldsAsUtcInstants) {
  // Moving the start keeps the duration. From 10:00 to 14:00 is four hours, so the end goes from
  // 11:00 to 15:00, sent as 14:00 UTC. From 22:00 to 01:00 is three hours, so an end at 23:30
  // becomes 02:30 the next day, sent as 01:30 UTC. An end typed by hand leaves the start alone.
  struct Case {
    const char* name;
    Json fields;
    std::vector<std::pair<std::string, std::string>> typed;  // field, text
    Json changes;
  } cases[] = {
      {"untouched", Json::object(), {},
       {{"title", "Design review"}, {"location", "Room 4B"},
        {"start_at", "2025-03-10T09:00:00.000Z"}, {"end_at", "2025-03-10T10:00:00.000Z"}}},
      {"all-day events send only title and location",
       {{"all_day", true}, {"start_date", "2025-03-10"}}, {{"Event title", "Holiday"}},
       {{"title", "Holiday"}, {"location", "Room 4B"}}},
      {"no location is the empty text", {{"location", nullptr}}, {},
       {{"title", "Design review"}, {"location", ""},
        {"start_at", "2025-03-10T09:00:00.000Z"}, {"end_at", "2025-03-10T10:00:00.000Z"}}},
      {"start 10:00 to 14:00 moves the end from 11:00 to 15:00", Json::object(),
       {{"Starts", "2025-03-10T14:00"}},
       {{"title", "Design review"}, {"location", "Room 4B"},
        {"start_at", "2025-03-10T13:00:00.000Z"}, {"end_at", "2025-03-10T14:00:00.000Z"}}},
      {"a start moved across midnight moves the end's date",
       {{"start_at", "2025-03-10T21:00:00Z"}, {"end_at", "2025-03-10T22:30:00Z"}},  // 22:00-23:30
       {{"Starts", "2025-03-11T01:00"}},
       {{"title", "Design review"}, {"location", "Room 4B"},
        {"start_at", "2025-03-11T00:00:00.000Z"}, {"end_at", "2025-03-11T01:30:00.000Z"}}},
      {"changing the end changes only the end", Json::object(), {{"Ends", "2025-03-10T12:15"}},
       {{"title", "Design review"}, {"location", "Room 4B"},
        {"start_at", "2025-03-10T09:00:00.000Z"}, {"end_at", "2025-03-10T11:15:00.000Z"}}},
      {"times typed as the locale writes them", Json::object(),
       {{"Starts", "3/11/2025, 2:30 PM"}, {"Ends", "3/11/2025 4 pm"}},
       {{"title", "Design review"}, {"location", "Room 4B"},
        {"start_at", "2025-03-11T13:30:00.000Z"}, {"end_at", "2025-03-11T15:00:00.000Z"}}},
      {"typed title and location", Json::object(), {{"Event title", "Board review"}, {"Location", ""}},
       {{"title", "Board review"}, {"location", ""},
        {"start_at", "2025-03-10T09:00:00.000Z"}, {"end_at", "2025-03-10T10:00:00.000Z"}}},
  };
  for (const Case& c : cases) {
    PanelPage p(with(plainEvent(), c.fields));
    p.click("Edit");
    // Tests whether the row names all_day, not its value, so a row may mention the key only to
    // switch it on.
    bool allDay = c.fields.contains("all_day");
    EXPECT_EQ(static_cast<bool>(p.page.field("Starts")), !allDay) << c.name;
    EXPECT_EQ(static_cast<bool>(p.page.field("Ends")), !allDay) << c.name;
    // The order of the typed fields matters. A new start also moves the end, so a row that sets
    // both must give Starts first, or its own end would be shifted.
    for (const auto& [field, text] : c.typed) EXPECT_TRUE(p.type(field, text)) << c.name << ": " << field;
    p.click("Save");
    ASSERT_EQ(p.sent.size(), 1u) << c.name;
    // Compares the whole object, so a surplus key fails as well as a wrong one. For all-day events
    // this proves that no start_at or end_at is sent.
    EXPECT_EQ(p.sent[0].changes, c.changes) << c.name;
  }
}

TEST(EventDetailPanelTest, TheFormShowsTimesInTheUsersZone) {
  const std::string am = " AM", pm = " PM";  // plain blanks, as typed
  PanelPage p(plainEvent());
  p.click("Edit");
  EXPECT_EQ(p.page.field("Starts")->attr("type"), "text");
  EXPECT_EQ(p.value("Starts"), "3/10/2025, 10:00" + am);
  EXPECT_EQ(p.value("Ends"), "3/10/2025, 11:00" + am);
  EXPECT_EQ(p.value("Event title"), "Design review");
  EXPECT_EQ(p.value("Location"), "Room 4B");
  EXPECT_EQ(p.page.field("Location")->attr("placeholder"), "Location");
  // Moving the start writes the end over what its field shows.
  std::string before = p.page.field("Ends")->attr("data-set-value");
  p.type("Starts", "3/10/2025, 2:00 PM");
  EXPECT_EQ(p.value("Ends"), "3/10/2025, 3:00" + pm);
  EXPECT_NE(p.page.field("Ends")->attr("data-set-value"), before);
  // A start typed key by key moves the end once it reads, by as much as it moved since it last read.
  for (const char* partial : {"3/10/2025, 4", "3/10/2025, 4:", "3/10/2025, 4:3", "3/10/2025, 4:30 PM"})
    p.type("Starts", partial);
  // It makes no difference which of the partial texts read as a time, because the shifts add up:
  // from 2:00 PM to 4:30 PM is two and a half hours, taking the end from 3:00 to 5:30.
  EXPECT_EQ(p.value("Ends"), "3/10/2025, 5:30" + pm);
  // The user's zone arriving later works untouched times out again in it.
  PanelPage late(plainEvent());
  late.timeZone = "UTC";
  late.host.redraw();
  late.click("Edit");
  EXPECT_EQ(late.value("Starts"), "3/10/2025, 9:00" + am);
  late.timeZone = "America/New_York";
  late.host.redraw();
  // New York is four hours behind UTC on this date, since its summer time began the day before.
  // The form is already open when the zone changes, so the untouched fields are rewritten in
  // place.
  EXPECT_EQ(late.value("Starts"), "3/10/2025, 5:00" + am);
  EXPECT_EQ(late.value("Ends"), "3/10/2025, 6:00" + am);
}

TEST(EventDetailPanelTest, ATimeThatDoesNotReadIsNotSent) {
  // An empty field, digits without separators and a thirteenth month are all refused. The message
  // names the field at fault and gives an example in the form the locale uses.
  const struct {
    const char* field;
    const char* typed;
    const char* alert;
  } cases[] = {
      {"Starts", "", "Starts: type a date and time such as 3/10/2025, 10:00 AM."},
      {"Starts", "01132027", "Starts: type a date and time such as 3/10/2025, 10:00 AM."},
      {"Ends", "13/10/2025, 11:00 AM", "Ends: type a date and time such as 3/10/2025, 10:00 AM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    PanelPage p(plainEvent());
    p.click("Edit");
    p.type(c.field, c.typed);
    p.click("Save");
    EXPECT_TRUE(p.sent.empty());
    EXPECT_EQ(p.alert(), c.alert);
    EXPECT_EQ(p.value(c.field), c.typed);  // what was typed stays for mending
    // Mended, it saves.
    p.type(c.field, c.field == std::string("Starts") ? "3/10/2025, 10:00 AM" : "3/10/2025, 11:00 AM");
    p.click("Save");
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0].changes["start_at"], "2025-03-10T09:00:00.000Z");
    // Also shows that the unreadable start did not disturb the end. The mended start equals the
    // last one that read, so the shift is zero and the end is still 11:00 in Berlin.
    EXPECT_EQ(p.sent[0].changes["end_at"], "2025-03-10T10:00:00.000Z");
  }
}

TEST(EventDetailPanelTest, TheFormFollowsTheLocale) {
  PanelPage p(plainEvent(), "de_DE");
  p.click("Edit");
  // Here the day comes first and the clock has 24 hours. The new start is 28 and a half hours
  // later, so the end moves from March 10, 11:00 to March 11, 15:30.
  EXPECT_EQ(p.value("Starts"), "10.3.2025, 10:00");
  p.type("Starts", "11.3.2025, 14:30");
  EXPECT_EQ(p.value("Ends"), "11.3.2025, 15:30");
  p.click("Save");
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent[0].changes["start_at"], "2025-03-11T13:30:00.000Z");
  EXPECT_EQ(p.sent[0].changes["end_at"], "2025-03-11T14:30:00.000Z");
}

TEST(EventDetailPanelTest, EscapeStepsBackAndEnterInTheFormSaves) {
  // Escape undoes one layer per press: an open form or a delete confirmation goes first and the
  // panel stays, and only with neither open does the panel close. Enter sends the form but leaves
  // it open, because no answer has arrived yet.
  struct Case {
    const char* name;
    std::vector<std::string> clicks;  // buttons clicked first
    const char* field;                // where the key is pressed
    const char* key;
    bool formOpen, confirming;
    int closed;
    std::size_t sent;
  } cases[] = {
      {"Escape in the form closes the form", {"Edit"}, "Event title", "Escape", false, false, 0, 0},
      {"Escape in a time field too", {"Edit"}, "Starts", "Escape", false, false, 0, 0},
      {"Escape while confirming a delete", {"Delete"}, "Notes", "Escape", false, false, 0, 0},
      {"Escape with nothing open closes the panel", {}, "Notes", "Escape", false, false, 1, 0},
      {"Escape in the attach field closes the panel", {}, "Task title", "Escape", false, false, 1, 0},
      {"Enter in the title saves", {"Edit"}, "Event title", "Enter", true, false, 0, 1},
      {"Enter in the end saves", {"Edit"}, "Ends", "Enter", true, false, 0, 1},
      {"another key does nothing", {"Edit"}, "Event title", "a", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelPage p(plainEvent());
    for (const std::string& button : c.clicks) p.click(button);
    p.page.keyDown(p.page.field(c.field), c.key);
    p.host.settle();
    EXPECT_EQ(static_cast<bool>(p.page.field("Event title")), c.formOpen);
    EXPECT_EQ(static_cast<bool>(p.page.button("Confirm delete")), c.confirming);
    EXPECT_EQ(p.closed, c.closed);
    EXPECT_EQ(p.sent.size(), c.sent);
  }
}

TEST(EventDetailPanelTest, SaveAndDeleteFollowTheirAnswers) {
  PanelPage p(plainEvent());
  p.click("Edit");
  // A title of blanks alone counts as empty and disables Save.
  p.type("Event title", "   ");
  EXPECT_TRUE(p.page.button("Save")->has("disabled"));
  p.type("Event title", "Board review");
  EXPECT_FALSE(p.page.button("Save")->has("disabled"));
  p.click("Save");
  EXPECT_TRUE(p.page.button("Save")->has("disabled"));  // while the edit is under way
  p.answer(fail("refused", "The calendar provider doesn't allow writing to this calendar."));
  EXPECT_EQ(p.alert(), "The calendar provider doesn't allow writing to this calendar.");
  EXPECT_EQ(p.value("Event title"), "Board review");  // the form stays open
  p.click("Save");
  p.noAnswer();  // no answer at all: nothing changes
  EXPECT_EQ(p.alert(), "The calendar provider doesn't allow writing to this calendar.");
  EXPECT_TRUE(p.page.field("Event title"));
  // This works only if the missing answer released the Save button again. Otherwise nothing would
  // be waiting and answer() would report it.
  p.click("Save");
  p.answer(Result<void>());
  EXPECT_EQ(p.alert(), "<no alert>");
  EXPECT_FALSE(p.page.field("Event title"));  // editing ended
  // Cancel sends nothing and the typed values come back with the next Edit.
  p.click("Edit");
  p.type("Location", "Board room");
  p.click("Cancel");
  p.click("Edit");
  EXPECT_EQ(p.value("Location"), "Board room");
  p.click("Cancel");

  p.click("Delete");
  p.click("Confirm delete");
  p.answer(fail("refused", "The event was not found."));
  EXPECT_EQ(p.alert(), "The event was not found.");
  EXPECT_TRUE(p.page.button("Confirm delete"));  // the confirmation stays
  EXPECT_EQ(p.closed, 0);
  p.click("Confirm delete");
  p.answer(Result<void>());
  // A successful delete closes the panel through onClose, the same path as the Close button, while
  // the refused one above left it open.
  EXPECT_EQ(p.closed, 1);
  // Three saves (refused, unanswered, accepted) and two deletes. The cancelled edits in between
  // add nothing.
  EXPECT_EQ(p.sent.size(), 5u);
}

TEST(EventDetailPanelTest, NotesAreSentOnlyWhenTheAreaIsLeftChanged) {
  PanelPage p(with(plainEvent(), {{"overlay", {{"notes", "Bring the slides"}}}}));
  const DomNode* notes = p.page.field("Notes");
  EXPECT_EQ(notes->textContent(), "Bring the slides");
  // The second argument is the text the area holds when it is left. It is compared with the stored
  // notes, so the same text sends nothing.
  p.page.focusOut(p.page.field("Notes"), "Bring the slides");
  p.host.settle();
  EXPECT_TRUE(p.sent.empty());  // left without a change
  p.type("Notes", "Bring the slides and the numbers");
  EXPECT_TRUE(p.sent.empty());  // nothing while typing
  p.page.focusOut(p.page.field("Notes"), "Bring the slides and the numbers");
  p.host.settle();
  ASSERT_EQ(p.sent.size(), 1u);
  EXPECT_EQ(p.sent[0].what, "notes");
  EXPECT_EQ(p.sent[0].text, "Bring the slides and the numbers");
  p.answer(fail("refused", "Server error"));
  EXPECT_EQ(p.alert(), "Server error");
  EXPECT_EQ(p.page.field("Notes")->textContent(), "Bring the slides and the numbers");
  // Emptying the area is a change like any other and must be sent, so that notes can be removed.
  // The success then clears the alert left by the refusal.
  p.page.focusOut(p.page.field("Notes"), "");
  p.host.settle();
  ASSERT_EQ(p.sent.size(), 2u);
  p.answer(Result<void>());
  EXPECT_EQ(p.alert(), "<no alert>");

  PanelPage none(plainEvent());  // no overlay: the empty text
  none.page.focusOut(none.page.field("Notes"), "");
  none.host.settle();
  EXPECT_TRUE(none.sent.empty());
}

TEST(EventDetailPanelTest, DependenciesListTheirTasksLeadTimesAndDeadlines) {
  // Builds a dependency anchored to the plain event. A nullptr deadline becomes a JSON null, and
  // the line then has no "due" part.
  auto dep = [](const std::string& id, const std::string& task, const std::string& state, const std::string& lead,
                Json deadline) {
    return record({{"id", id},
                   {"dependent_task_id", task},
                   {"state", state},
                   {"lead_time", lead},
                   {"deadline", deadline},
                   {"anchor", {{"type", "event"}, {"event_id", "e1"}}}});
  };
  // The first deadline is 23:30 UTC on March 2, which is already March 3 in Berlin, so the line
  // says 3/3/2025. A task missing from the store shows an ellipsis in place of its title. An
  // orphaned dependency is still listed. When all are dismissed the list is drawn empty, and
  // "Nothing attached." is kept for an event without dependencies.
  struct Case {
    const char* name;
    std::vector<Record> deps;
    std::vector<std::string> lines;
  } cases[] = {
      {"none", {}, {"Nothing attached."}},
      {"lead time, deadline in the user's zone, store order",
       {dep("d1", "t1", "active", "P7D", "2025-03-02T23:30:00.000Z"),
        dep("d2", "t2", "active", "PT2H", nullptr)},
       {"Request PTO 7 days before \xC2\xB7 due 3/3/2025", "Book a room 2 hours before"}},
      {"a task the store does not have", {dep("d1", "gone", "active", "P1D", nullptr)}, {"\xE2\x80\xA6 1 day before"}},
      {"dismissed ones are left out", {dep("d1", "t1", "dismissed", "P1D", nullptr), dep("d2", "t2", "orphaned", "P0D", nullptr)},
       {"Book a room at the time before"}},
      {"all dismissed: an empty list", {dep("d1", "t1", "dismissed", "P1D", nullptr)}, {}},
  };
  for (const Case& c : cases) {
    PanelPage p(plainEvent());
    p.tasks.put("t1", Json{{"id", "t1"}, {"title", "Request PTO"}});
    p.tasks.put("t2", Json{{"id", "t2"}, {"title", "Book a room"}});
    p.deps = c.deps;
    p.host.redraw();
    EXPECT_EQ(p.depLines(), c.lines) << c.name;
  }
}

TEST(EventDetailPanelTest, AttachSendsTheTrimmedTitleAndEmptiesTheField) {
  PanelPage p(plainEvent());
  p.click("Attach");
  EXPECT_TRUE(p.attached.empty());  // empty title
  p.type("Task title", "   ");
  // Enter in the title field takes the same path as the Attach button, including the check for a
  // blank title.
  p.page.pressEnter(p.page.field("Task title"));
  p.host.settle();
  EXPECT_TRUE(p.attached.empty());  // only blanks
  p.pick("Lead time", "P14D");
  p.pick("Nag", "daily-until-done");
  p.type("Task title", "  Request PTO ");
  // Read after typing, so that the comparison below can only differ because the panel itself
  // emptied the field.
  std::string revision = p.page.field("Task title")->attr("data-set-value");
  p.page.pressEnter(p.page.field("Task title"));
  p.host.settle();
  ASSERT_EQ(p.attached.size(), 1u);
  EXPECT_EQ(p.attached[0].anchorEventId, "e1");
  EXPECT_EQ(p.attached[0].title, "Request PTO");
  EXPECT_EQ(p.attached[0].leadTime, "P14D");
  EXPECT_EQ(p.attached[0].nag, "daily-until-done");
  EXPECT_EQ(p.value("Task title"), "");  // emptied at once, written over what was typed
  EXPECT_NE(p.page.field("Task title")->attr("data-set-value"), revision);
  EXPECT_EQ(p.chosen("Lead time"), "P14D");  // the choices stay
  EXPECT_EQ(p.chosen("Nag"), "daily-until-done");
  p.type("Task title", "Buy a gift");
  p.click("Attach");
  ASSERT_EQ(p.attached.size(), 2u);
  EXPECT_EQ(p.attached[1].title, "Buy a gift");
  EXPECT_EQ(p.alert(), "<no alert>");
}

TEST(EventDetailPanelTest, LocalStateBelongsToOneEvent) {
  PanelPage p(with(plainEvent(), {{"series_id", "s1"}}));
  p.click("Edit");
  p.type("Event title", "Typed title");
  p.pick("Apply to", "all");
  p.type("Notes", "typed notes");
  p.type("Task title", "Typed task");
  // A newer record of the same event: the heading follows it, the form keeps what was typed.
  p.show(with(plainEvent(), {{"series_id", "s1"}, {"title", "Renamed on the server"}, {"push_state", "pending"}}));
  EXPECT_EQ(p.value("Event title"), "Typed title");
  EXPECT_EQ(p.chosen("Apply to"), "all");
  EXPECT_EQ(p.page.field("Notes")->textContent(), "typed notes");
  EXPECT_EQ(p.value("Task title"), "Typed task");
  p.click("Cancel");
  EXPECT_EQ(p.heading(), "Renamed on the server");
  EXPECT_TRUE(p.page.find(Query::text("Syncing to the calendar\xE2\x80\xA6")));
  // The answer of an edit sent for this event, arriving after another event was selected, changes nothing.
  p.click("Edit");
  p.click("Save");
  ASSERT_TRUE(p.waiting());
  // A different id resets the panel while the save for the first event is still waiting. The
  // refusal delivered next belongs to that old request, so no alert may appear on the new event.
  p.show(with(plainEvent(), {{"id", "e2"}, {"title", "Lunch"}}));
  p.answer(fail("refused", "Too late"));
  EXPECT_EQ(p.alert(), "<no alert>");
  EXPECT_EQ(p.heading(), "Lunch");  // another id starts afresh: not editing
  p.click("Edit");
  EXPECT_EQ(p.value("Event title"), "Lunch");
  // The new event has no series id or recurrence, so the scope choice picked for the first one
  // must be gone.
  EXPECT_FALSE(p.page.field("Apply to"));
  EXPECT_EQ(p.page.field("Notes")->textContent(), "");
  EXPECT_EQ(p.value("Task title"), "");
  // Closing drops the state and the answers still due.
  p.type("Event title", "Dropped");
  p.click("Save");
  p.click("Close");
  EXPECT_EQ(p.closed, 1);
  // The page still draws the panel after Close because onClose only counts here. That makes it
  // possible to see that the late refusal leaves no alert.
  p.answer(fail("refused", "Too late again"));
  EXPECT_EQ(p.alert(), "<no alert>");
  EXPECT_EQ(p.heading(), "Lunch");
  p.click("Edit");
  // Closing discards the typed title, unlike Cancel, which keeps it for the next Edit.
  EXPECT_EQ(p.value("Event title"), "Lunch");
}

TEST(EventDetailPanelTest, HostileTextIsText) {
  // A single word of 2000 letters has no place to break, and the panel must still put it out in
  // full.
  std::string longWord(2000, 'W');
  PanelPage p(with(plainEvent(), {{"title", "<img src=x onerror=alert(1)>"}, {"location", "\"Room\" <b>4</b>"}}));
  p.tasks.put("t1", Json{{"id", "t1"}, {"title", longWord}});
  p.tasks.put("t2", Json{{"id", "t2"}, {"title", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}});
  // The first lead time is not a valid duration. It is expected in the line as it stands, brackets
  // included, in place of the worded form that "P1D" gets.
  p.deps = {record({{"id", "d1"}, {"dependent_task_id", "t1"}, {"state", "active"}, {"lead_time", "<P1D>"}}),
            record({{"id", "d2"}, {"dependent_task_id", "t2"}, {"state", "active"}, {"lead_time", "P1D"}})};
  p.writeIssue = "<script>alert(1)</script>";
  p.host.redraw();
  // These elements could exist only if the title, the location or the write issue had been parsed
  // as markup. The heading and the dependency lines then confirm that the same characters come out
  // as plain text.
  EXPECT_FALSE(p.page.find(Query::tag("img")));
  EXPECT_FALSE(p.page.find(Query::tag("b")));
  EXPECT_FALSE(p.page.find(Query::tag("script")));
  EXPECT_EQ(p.heading(), "<img src=x onerror=alert(1)>");
  EXPECT_EQ(p.depLines(), (std::vector<std::string>{longWord + " <P1D> before", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 1 day before"}));
}

}  // namespace
}  // namespace elvane::screens
