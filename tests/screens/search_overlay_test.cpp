#include "client/screens/overlays/search_overlay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/nl/run_query.h"
#include "client/screens/locale_format.h"
#include "tests/screens/list_window_rows.h"
#include "tests/support/loopback_server.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using elvane::testing::LoopbackServer;
using std::chrono::milliseconds;
using ui::DomNode;
using ui::TestPage;

// Fixed, so that "tomorrow" and "this week" mean the same days on every run. New York is five
// hours behind UTC here, which makes tomorrow Tuesday, December 22.
constexpr std::int64_t kNow = 1797861600000;  // 2026-12-21T14:00:00Z, Monday 09:00 in New York
constexpr const char* kZone = "America/New_York";

RecordMap calendars() {
  RecordMap map;
  // Naming std::pair once is enough: the list's type is deduced from the first entry and the
  // others are converted to it.
  for (auto [id, name] : {std::pair{"kids", "Kids"}, {"family", "Family"}, {"work", "Work"}})
    map.put(id, Json{{"id", id}, {"name", name}});
  return map;
}

// One search overlay on a test page, open, answering from a loopback server
// through the real API client; the overlay's pause runs on the test loop's
// virtual clock.
class SearchHost {
 public:
  explicit SearchHost(LoopbackServer& server)
      : http(host_.loop()),
        api(http, server.baseUrl(), "secret"),
        overlay(host_.loop(), {.onClose = [this] { data.open = false; },
                            .onOpenEvent = [this](const std::string& id) { opened.push_back(id); },
                            .runQuery =
                                [this](const nl::Query& query, const std::string& zone, nl::QueryAnswerCallback done) {
                                  ++asked;
                                  // The shell redraws after every answer it passes on.
                                  return nl::runQuery(api, query, zone,
                                                      host_.passOn([this, done = std::move(done)](
                                                                       std::optional<nl::QueryAnswer> a) {
                                                        done(std::move(a));
                                                        ++arrived;
                                                      }));
                                },
                            .now = [] { return kNow; },
                            .onAnswer = [this] { ++answersToDraw; }}) {
    setDisplayLocale("en_US");
    host_.show([this] {
      overlay.update(data);  // as the shell does before it draws
      return overlay.view(data);
    });
  }
  ~SearchHost() { setDisplayLocale(""); }

  TestPage& page() { return host_.page(); }
  TestLoop& loop() { return host_.loop(); }
  const DomNode* field() { return page().field("Search"); }
  void type(const std::string& text) {
    page().input(field(), text);
    host_.settle();
  }
  // Types text, lets the pause pass and waits for the answer to arrive.
  bool ask(const std::string& text) {
    int before = arrived;
    type(text);
    loop().advance(SearchOverlay::kPause);
    return waitForAnswers(before + 1);
  }
  // Waits (in real time) until n answers have arrived, then draws.
  bool waitForAnswers(int n) {
    bool ok = loop().runUntil([&] { return arrived >= n; });
    host_.settle();
    return ok;
  }
  void redraw() { host_.redraw(); }
  // The page says where the answer's list stands (testing::viewportOf).
  void scroll(double top, double height, double rowHeight, std::string focusedKey = "") {
    host_.handlePageEvent(testing::viewportOf(*page().find(TestPage::Query::cls("results")), top, height, rowHeight,
                                              std::move(focusedKey)));
    host_.settle();
  }
  // The answer as a user reads it: one line per row, its parts (tag, title,
  // time) separated by " | "; an alert as "! " and its text.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    if (const DomNode* alert = page().find(TestPage::Query::role("alert"))) out.push_back("! " + alert->textContent());
    for (const DomNode* row : page().findAll(TestPage::Query::tag("li"))) {
      std::string line;
      for (const auto& part : row->children) line += (line.empty() ? "" : " | ") + part->textContent();
      out.push_back(line);
    }
    return out;
  }

  ui::ScreenHost host_;  // first: its loop outlives the HTTP client
  SearchOverlay::Data data{.open = true, .calendars = calendars(), .timeZone = kZone, .displayZone = kZone};
  HttpClient http;
  ApiClient api;
  std::vector<std::string> opened;
  std::uint64_t asked = 0;  // the questions the overlay handed to runQuery
  int arrived = 0;
  int answersToDraw = 0;  // the overlay's calls for a draw of a new answer
  SearchOverlay overlay;
};

// Wraps comma-separated JSON objects as a response body; an empty string gives an empty items
// list.
std::string hits(const std::string& items) { return R"({"items":[)" + items + "]}"; }

TEST(SearchOverlayTest, OpensAsAFocusedDialogAndClosingClearsIt) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {200, hits(R"({"type":"event","id":"e1","title":"Dentist"})")});
  SearchHost h(server);
  const DomNode* dialog = h.page().find(TestPage::Query::role("dialog").name("Search"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(h.page().find(TestPage::Query::cls("qa-overlay")));
  ASSERT_TRUE(h.field());
  EXPECT_TRUE(h.field()->has("data-autofocus"));
  EXPECT_EQ(h.field()->attr("placeholder"),
            "Search \xC2\xB7 what's on @Kids this week \xC2\xB7 find 1h free on Family+Work Thursday");

  ASSERT_TRUE(h.ask("dentist"));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"event | Dentist"}));

  // Enter does nothing; a click in the box does nothing; the backdrop closes.
  h.page().pressEnter(h.field());
  h.page().click(h.page().find(TestPage::Query::role("dialog")));
  h.redraw();
  EXPECT_TRUE(h.data.open);
  h.page().click(h.page().find(TestPage::Query::cls("qa-overlay")));
  h.redraw();
  EXPECT_FALSE(h.data.open);
  EXPECT_EQ(h.page().html(), "");

  // Reopened: an empty field and no answer.
  h.data.open = true;
  h.redraw();
  EXPECT_EQ(h.field()->attr("value"), "");
  EXPECT_TRUE(h.lines().empty());

  // Escape closes too, and so does the shell (open turned off): both clear.
  h.type("dentist");
  h.page().keyDown(h.field(), "Escape");
  h.redraw();
  EXPECT_FALSE(h.data.open);
  h.data.open = true;
  h.redraw();
  EXPECT_EQ(h.field()->attr("value"), "");
  h.type("dentist");
  h.data.open = false;
  h.redraw();
  h.data.open = true;
  h.redraw();
  EXPECT_EQ(h.field()->attr("value"), "");
  // The pause that was waiting when it closed asks nothing.
  h.loop().advance(milliseconds(200));
  EXPECT_EQ(server.requestsTo("/v1/search").size(), 1u);
}

TEST(SearchOverlayTest, FastTypingAsksOncePerPause) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {200, hits("")});
  SearchHost h(server);
  std::string typed;
  for (char c : std::string("dentist")) {
    typed += c;
    h.type(typed);
    h.loop().advance(milliseconds(40));  // a fast typist: 40 ms between keys
  }
  EXPECT_EQ(h.asked, 0u);
  h.loop().advance(milliseconds(39));
  EXPECT_EQ(h.asked, 0u);
  h.loop().advance(milliseconds(1));
  EXPECT_EQ(h.asked, 1u);
  ASSERT_TRUE(h.waitForAnswers(1));
  auto asked = server.requestsTo("/v1/search");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/v1/search?q=dentist&limit=20");
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"No matches."}));

  // A blank text clears the answer at once and asks nothing.
  h.type("   ");
  EXPECT_TRUE(h.lines().empty());
  h.loop().advance(milliseconds(200));
  EXPECT_EQ(h.asked, 1u);

  // The calendars changing (ids or names) asks again after a pause; other fields do not.
  h.type("what's on @Kids");
  h.loop().advance(milliseconds(80));
  EXPECT_EQ(h.asked, 2u);
  RecordMap recoloured = calendars();
  recoloured.put("kids", Json{{"id", "kids"}, {"name", "Kids"}, {"color", "#f00"}});
  h.data.calendars = recoloured;
  h.redraw();
  h.loop().advance(milliseconds(80));
  EXPECT_EQ(h.asked, 2u);
  recoloured.put("kids", Json{{"id", "kids"}, {"name", "Children"}});
  h.data.calendars = recoloured;
  h.redraw();
  h.loop().advance(milliseconds(80));
  EXPECT_EQ(h.asked, 3u);
  h.data.timeZone = "Europe/Berlin";
  h.redraw();
  h.loop().advance(milliseconds(80));
  EXPECT_EQ(h.asked, 4u);
}

// A server whose answer to the text "first" waits until the test lets it go.
struct HeldAnswer {
  // Guards go, which the test sets while the handler waits for it on a thread of the server.
  std::mutex mutex;
  std::condition_variable released;
  // Kept as a flag because a notification alone would be lost if release() came before the handler
  // started to wait. It also keeps a spurious wake-up from letting the answer out early.
  bool go = false;
  void release() {
    std::lock_guard lock(mutex);
    go = true;
    released.notify_all();
  }
};

TEST(SearchOverlayTest, OnlyTheLatestAnswerIsShown) {
  LoopbackServer server;
  HeldAnswer held;
  server.handle("GET", "/v1/search", [&](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    std::string q = req.param("q");
    if (q == "first") {
      std::unique_lock lock(held.mutex);
      held.released.wait_for(lock, std::chrono::seconds(10), [&] { return held.go; });
    }
    res.setContent(hits(R"({"type":"event","id":")" + q + R"(","title":")" + q + R"("})"), "application/json");
  });
  SearchHost h(server);
  h.type("first");
  h.loop().advance(milliseconds(80));
  h.type("second");
  h.loop().advance(milliseconds(80));
  ASSERT_EQ(h.asked, 2u);
  ASSERT_TRUE(h.waitForAnswers(1));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"event | second"}));
  held.release();
  ASSERT_TRUE(h.waitForAnswers(2));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"event | second"}));
}

// Agenda and free-time questions report the HTTP status in an alert, while a refused text search
// reads like one without hits.
TEST(SearchOverlayTest, FailuresTable) {
  struct Case {
    const char* name;
    const char* text;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {"a refused agenda question", "what's on this week", 500, {"! Search failed (500)"}},
      {"a refused free-time question", "find 1h free tomorrow", 503, {"! Search failed (503)"}},
      {"a refused text search finds nothing", "dentist", 500, {"No matches."}},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    // Both paths refuse, because the text decides which of them is asked.
    server.answer("GET", "/v1/events", {c.status, R"({"error":{"code":"internal","message":"boom"}})"});
    server.answer("GET", "/v1/search", {c.status, R"({"error":{"code":"internal","message":"boom"}})"});
    SearchHost h(server);
    ASSERT_TRUE(h.ask(c.text)) << c.name;
    EXPECT_EQ(h.lines(), c.lines) << c.name;
    const DomNode* alert = h.page().find(TestPage::Query::role("alert"));
    // The text search case has no alert. The comparison of lines has already checked that, so only
    // an alert that exists is tested for its class.
    if (alert) {
      EXPECT_TRUE(alert->hasClass("warn")) << c.name;
    }
  }
}

// Every answer calls for a draw, a question that cannot be read among them:
// it never reaches the server, so nothing else would draw its error.
TEST(SearchOverlayTest, EachAnswerCallsForADrawAQuestionThatCannotBeReadToo) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {200, hits(R"({"type":"event","id":"e1","title":"Dentist"})")});
  SearchHost h(server);
  ASSERT_TRUE(h.ask("dentist"));
  EXPECT_EQ(h.answersToDraw, 1);

  h.data.timeZone = "Nowhere/Atlantis";
  h.type("what's on this week");
  h.loop().advance(SearchOverlay::kPause);
  EXPECT_EQ(h.asked, 1u);  // the server was not asked
  EXPECT_EQ(h.answersToDraw, 2);
  h.redraw();
  std::vector<std::string> lines = h.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("! ", 0), 0u) << lines[0];
}

TEST(SearchOverlayTest, NoAnswerAtAllKeepsThePreviousAnswer) {
  LoopbackServer server;
  server.handle("GET", "/v1/search", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    if (req.param("q") == "pack") {
      res.setContent(hits(R"({"type":"task","id":"t1","title":"Pack"})"), "application/json");
      return;
    }
    // The connection drops before the body: the request gets no answer.
    res.setContentProvider(100, "application/json", [](std::size_t, std::size_t, LoopbackServer::Sink&) {
      return false;
    });
  });
  SearchHost h(server);
  ASSERT_TRUE(h.ask("pack"));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"task | Pack"}));
  ASSERT_TRUE(h.ask("pack bags"));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"task | Pack"}));
}

// Times are shown in New York time: 20:00Z becomes 3:00 PM, while a plain due_date is shown as it
// stands. In the free-slot case the event fills 9:00 AM to 5:00 PM, and the gaps offered run from
// 8:00 AM and up to 8:00 PM. Each gap is shown whole, not cut to the 60 minutes asked for. That
// day has 12 hours to offer, so 13 hours (780 minutes) do not fit even when it is empty.
TEST(SearchOverlayTest, AnswersTable) {
  struct Case {
    const char* name;
    const char* text;
    // The path this kind of question goes to, and the only one the server is told to answer.
    const char* path;
    std::string body;
    // The bytes E2 80 AF are the narrow no-break space before AM and PM. The literals are split
    // before "AM" because a hex escape takes in every hex digit that follows, and A is one; P is
    // not, so "PM" needs no split.
    std::vector<std::string> lines;
  } cases[] = {
      {"hits with their times", "dentist", "/v1/search",
       hits(R"({"type":"event","id":"e1","title":"Dentist","start_at":"2026-12-29T20:00:00Z"},)"
            R"({"type":"task","id":"t1","title":"Call dentist","due_at":"2026-12-22T14:30:00Z"},)"
            R"({"type":"task","id":"t2","title":"Floss","due_date":"2026-12-24"},)"
            R"({"type":"event","id":"e2","title":"Checkup","due_at":"2026-12-23T15:00:00Z"},)"
            R"({"type":"task","id":"t3","title":"Someday"})"),
       {"event | Dentist | Tue, Dec 29, 3:00\xE2\x80\xAFPM", "task | Call dentist | Tue, Dec 22, 9:30\xE2\x80\xAF" "AM",
        "task | Floss | 2026-12-24", "event | Checkup | Wed, Dec 23, 10:00\xE2\x80\xAF" "AM", "task | Someday"}},
      {"no hits", "dentist", "/v1/search", hits(""), {"No matches."}},
      {"an agenda", "what's on @Kids this week", "/v1/events",
       hits(R"({"id":"e1","title":"Soccer","start_at":"2026-12-22T22:00:00Z","end_at":"2026-12-22T23:00:00Z"},)"
            R"({"id":"e2","title":"No start"})"),
       {"this week", "Soccer | Tue, Dec 22, 5:00\xE2\x80\xAFPM", "No start"}},
      {"an empty agenda", "what's on tomorrow", "/v1/events", hits(""), {"tomorrow", "Nothing."}},
      {"free slots", "find 1h free on Family+Work tomorrow", "/v1/events",
       hits(R"({"id":"e1","title":"Busy","status":"confirmed","start_at":"2026-12-22T14:00:00Z",)"
            R"("end_at":"2026-12-22T22:00:00Z"})"),
       {"60 min free \xC2\xB7 tomorrow", "Tue, Dec 22, 8:00\xE2\x80\xAF" "AM \xE2\x80\x93 9:00\xE2\x80\xAF" "AM",
        "Tue, Dec 22, 5:00\xE2\x80\xAFPM \xE2\x80\x93 8:00\xE2\x80\xAFPM"}},
      {"no free slot", "free for 13 hours tomorrow", "/v1/events", hits(""),
       {"780 min free \xC2\xB7 tomorrow", "No free slot."}},
      {"hostile titles stay text", "x", "/v1/search",
       hits(R"({"type":"<img src=x onerror=alert(1)>","id":"e1","title":"<script>alert(1)</script>"})"),
       {"<img src=x onerror=alert(1)> | <script>alert(1)</script>"}},
  };
  for (const auto& c : cases) {
    LoopbackServer server;
    server.answer("GET", c.path, {200, c.body});
    SearchHost h(server);
    ASSERT_TRUE(h.ask(c.text)) << c.name;
    EXPECT_EQ(h.lines(), c.lines) << c.name;
    // lines() shows that markup in a title is read as text; these two checks show that it did not
    // become elements as well.
    EXPECT_TRUE(h.page().findAll(TestPage::Query::tag("img")).empty()) << c.name;
    EXPECT_TRUE(h.page().findAll(TestPage::Query::tag("script")).empty()) << c.name;
  }
}

TEST(SearchOverlayTest, UnderTheLatencyProbeTheBoxNamesTheInputItAnswers) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {200, hits("")});
  SearchHost h(server);
  // The last argument numbers the input, and the box later names the number of the input that its
  // answer belongs to.
  h.page().input(h.field(), "den", 3);
  h.redraw();
  h.page().input(h.field(), "dentist", 4);  // overtakes 3 before its pause ends
  h.redraw();
  EXPECT_FALSE(h.page().find(TestPage::Query::role("dialog"))->has("data-answers"));
  h.loop().advance(milliseconds(80));
  ASSERT_TRUE(h.waitForAnswers(1));
  const DomNode* box = h.page().find(TestPage::Query::role("dialog"));
  EXPECT_EQ(box->attr("data-answers"), "4");
  // std::stod throws on text that holds no number, so such a value fails the test too.
  EXPECT_GT(std::stod(box->attr("data-waited")), 0.0);
}

TEST(SearchOverlayTest, EventRowsOpenOnClickAndEnterOtherRowsDoNot) {
  LoopbackServer server;
  // The id has a blank in it, to show that it reaches onOpenEvent unchanged.
  server.answer("GET", "/v1/search",
                {200, hits(R"({"type":"event","id":"e 1","title":"Dentist"},{"type":"task","id":"t1","title":"Pack"})")});
  server.answer("GET", "/v1/events", {200, hits(R"({"id":"e2","title":"Soccer"})")});
  SearchHost h(server);
  ASSERT_TRUE(h.ask("dentist"));
  auto rows = h.page().findAll(TestPage::Query::tag("li"));
  ASSERT_EQ(rows.size(), 2u);
  // Both kinds of row take the focus, though only the event opens something.
  for (const DomNode* row : rows) EXPECT_EQ(row->attr("tabindex"), "0");
  EXPECT_TRUE(h.page().click(rows[0]));
  h.redraw();
  // The rows are looked up again after each redraw instead of using nodes from the page drawn
  // before.
  rows = h.page().findAll(TestPage::Query::tag("li"));
  h.page().click(rows[1]);  // a task: nothing opens
  h.redraw();
  rows = h.page().findAll(TestPage::Query::tag("li"));
  h.page().keyDown(rows[1], "Enter");
  h.redraw();
  rows = h.page().findAll(TestPage::Query::tag("li"));
  h.page().keyDown(rows[0], "Enter");
  h.redraw();
  // One entry from the click and one from Enter on the event row; the same two actions on the task
  // row added nothing.
  EXPECT_EQ(h.opened, (std::vector<std::string>{"e 1", "e 1"}));
  EXPECT_TRUE(h.data.open);  // the shell closes it when it opens the event

  // Agenda rows open their event; the label row does not take the focus.
  ASSERT_TRUE(h.ask("what's on today"));
  rows = h.page().findAll(TestPage::Query::tag("li"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0]->has("tabindex"));
  h.page().click(rows[1]);
  EXPECT_EQ(h.opened.back(), "e2");

  // Escape on a row closes the overlay.
  h.redraw();
  // The key goes to a result row and not to the search field, so Escape has to work from the list
  // as well.
  h.page().keyDown(h.page().findAll(TestPage::Query::tag("li"))[1], "Escape");
  h.redraw();
  EXPECT_FALSE(h.data.open);
}

// An answer of thousands of rows draws those in view and a margin, with
// spacers for the rest, each row telling its place in the whole answer; the
// row holding the focus stays drawn wherever the answer is scrolled, and
// still opens its event.
TEST(SearchOverlayTest, ALongAnswerDrawsTheRowsInViewAndTheFocusedOne) {
  constexpr int kRows = 3000;
  auto items = [&](const char* type) {
    std::string out;
    for (int i = 0; i < kRows; ++i) {
      out += std::string(i ? "," : "") + "{" + (*type ? std::string(R"("type":")") + type + "\"," : "") +
             R"("id":"e)" + std::to_string(i) + R"(","title":"Row )" + std::to_string(i) +
             R"(","start_at":"2026-12-22T15:00:00Z"})";
    }
    return hits(out);
  };
  struct Case {
    const char* name;
    const char* text;
    const char* path;
    std::string body;
    std::string keyPrefix;
    std::string before;  // the rows ahead of the answer's own: its label
  } cases[] = {
      {"search hits", "row", "/v1/search", items("event"), "hit-event-e", ""},
      {"an agenda", "what's on next 30 days", "/v1/events", items(""), "event-e", "row, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.answer("GET", c.path, {200, c.body});
    SearchHost h(server);
    ASSERT_TRUE(h.ask(c.text));
    const DomNode* list = h.page().find(TestPage::Query::cls("results"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->parent->hasClass("qa-results"));
    EXPECT_EQ(testing::drawnRows(*list, kRows), c.before + "rows 1-80, spacer 93440px");

    // Scrolled to row 2000 with the focus on row 2500.
    h.scroll(32 * 2000, 600, 32, c.keyPrefix + "2500");
    list = h.page().find(TestPage::Query::cls("results"));
    EXPECT_EQ(testing::drawnRows(*list, kRows),
              c.before + "spacer 62720px, rows 1961-2060, spacer 13920px, rows 2496-2506, spacer 15808px");
    // Back at the top, the focused row is still there.
    h.scroll(0, 600, 32, c.keyPrefix + "2500");
    list = h.page().find(TestPage::Query::cls("results"));
    EXPECT_EQ(testing::drawnRows(*list, kRows), c.before + "rows 1-60, spacer 77920px, rows 2496-2506, spacer 15808px");
    const DomNode* focused = nullptr;
    for (const DomNode* row : h.page().findAll(TestPage::Query::tag("li")))
      if (row->attr("data-key") == c.keyPrefix + "2500") focused = row;
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->attr("tabindex"), "0");
    h.page().keyDown(focused, "Enter");
    h.redraw();
    EXPECT_EQ(h.opened, (std::vector<std::string>{"e2500"}));
  }
}

}  // namespace
}  // namespace elvane::screens
