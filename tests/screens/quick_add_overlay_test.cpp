/*
 * Types lines into the quick-add overlay and reads back what the user would see: preview rows, the
 * marked line, the alert and the field. QuickAddHost plays the shell: data holds the open flag,
 * calendars and zones, each draw hands data to the overlay, and the overlay's callbacks clear the
 * flag or append to committed. The clock, locale and starting zones are fixed, so relative dates
 * give known rows. Tests change data and redraw, or type, press keys and settle, before they read
 * the page.
 */
#include "client/screens/overlays/quick_add_overlay.h"

#include <gtest/gtest.h>

#include "client/screens/locale_format.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;

// Relative dates in the tables count from here. Tomorrow is Tuesday, Dec 22, yet "next Tue" is
// expected on Dec 29, a week after the nearest Tuesday.
constexpr std::int64_t kNow = 1797861600000;  // 2026-12-21T14:00:00Z, Monday 09:00 in New York
constexpr const char* kZone = "America/New_York";
// A narrow no-break space stands before PM in the expected times; an ordinary space there would
// not compare equal.
const std::string kPm = "\xE2\x80\xAFPM";

RecordMap calendars(std::initializer_list<std::pair<const char*, const char*>> idsAndNames) {
  RecordMap map;
  for (const auto& [id, name] : idsAndNames) map.put(id, Json{{"id", id}, {"name", name}, {"color", "#123"}});
  return map;
}

// Two names start with F, which makes "@F" ambiguous, while "@wo" fits only Work.
const RecordMap kCalendars = calendars({{"c1", "Family"}, {"c2", "Friends"}, {"c3", "Work"}});

// One quick-add overlay on a test page, open, with the inputs a shell gives it.
class QuickAddHost {
 public:
  QuickAddHost()
      : overlay({.onClose = [this] { data.open = false; },
                 .onCommit = [this](std::string line) { committed.push_back(std::move(line)); },
                 .now = [] { return kNow; }}) {
    // Comes before the host is given anything to draw, as the expected dates and times are in US
    // English form. The destructor sets the locale again, so that this one does not stay behind.
    setDisplayLocale("en_US");
    host.show([this] {
      overlay.update(data);  // as the shell does before it draws
      return overlay.view(data);
    });
  }
  ~QuickAddHost() { setDisplayLocale(""); }

  TestPage& page() { return host.page(); }
  const DomNode* field() { return page().field("Quick add"); }
  void type(const std::string& line) { page().input(field(), line); host.settle(); }
  // The preview as a user reads it: "Label: value" per row, "! text" per warning.
  std::vector<std::string> rows() {
    // Walks the children in order and keeps the last dt as the label for the dd entries after it.
    // A warning is known by its class and takes no label. With no preview on the page the result
    // is an empty list, which is what the blank line expects.
    std::vector<std::string> out;
    const DomNode* list = page().find(TestPage::Query::cls("qa-preview"));
    if (!list) return out;
    std::string label;
    for (const auto& child : list->children) {
      if (child->tag == "dt") label = child->textContent();
      if (child->tag != "dd") continue;
      out.push_back(child->hasClass("warn") ? "! " + child->textContent() : label + ": " + child->textContent());
    }
    return out;
  }
  // The marked line: plain text as is, each mark as [kind|accessible name|text].
  std::string marks() {
    const DomNode* line = page().find(TestPage::Query::cls("qa-marks"));
    // A line without marks still gives its plain text, so "(none)" means that no marked line is
    // drawn at all.
    if (!line) return "(none)";
    std::string out;
    for (const auto& child : line->children) {
      if (child->isText()) {
        out += child->text;
        continue;
      }
      // Stays empty if the element has none of the listed classes, and the comparison then fails
      // on a "[|".
      std::string kind;
      for (const char* k : {"date", "recurrence", "calendar", "priority", "project", "nag", "dependency", "placement"})
        if (child->hasClass(k)) kind = k;
      // A failed check here counts against the test that called marks(), so any other element in
      // the line is reported in its own right.
      EXPECT_EQ(child->tag, "mark");
      EXPECT_TRUE(child->hasClass("mk"));
      out += "[" + kind + "|" + page().accessibleName(*child) + "|" + child->textContent() + "]";
    }
    return out;
  }

  // Declared above overlay and host, whose callbacks use it, so it is built before them and
  // destroyed after them. The line is read in timeZone and its dates are shown in displayZone;
  // both start as New York, and a test may change one alone.
  QuickAddOverlay::Data data{.open = true, .calendars = kCalendars, .timeZone = kZone, .displayZone = kZone};
  std::vector<std::string> committed;
  QuickAddOverlay overlay;
  ui::ScreenHost host;
};

// Rows are compared whole, so a row too many fails as well. A timed due with a known calendar also
// gets a block of half an hour, 3:00 to 3:30 in the first case; an all-day due gets an all-day
// block.
TEST(QuickAddOverlayTest, PreviewRowsTable) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> rows;
  } cases[] = {
      {"date, time and calendar", "dentist next Tue 3pm @Family",
       {"Title: dentist", "Due: Tue, Dec 29, 3:00" + kPm, "Calendar: Family",
        "Calendar block: Tue, Dec 29, 3:00" + kPm + " \xE2\x80\x93 3:30" + kPm}},
      {"an all-day due with a calendar", "pack bags tomorrow @Family",
       {"Title: pack bags", "Due: Tue, Dec 22", "Calendar: Family", "Calendar block: Tue, Dec 22, all day"}},
      {"an all-day due", "pack bags tomorrow", {"Title: pack bags", "Due: Tue, Dec 22"}},
      {"no due", "read a book", {"Title: read a book", "Due: \xE2\x80\x94"}},
      {"unknown calendar", "lunch @Gym", {"Title: lunch", "Due: \xE2\x80\x94", "! No calendar named @Gym"}},
      {"ambiguous calendar, reported twice", "lunch @F",
       {"Title: lunch", "Due: \xE2\x80\x94", "! ambiguous-calendar: \"F\" matches 2 calendars", "! @F is ambiguous"}},
      {"prefix of one calendar", "standup @wo", {"Title: standup", "Due: \xE2\x80\x94", "Calendar: Work"}},
      {"after completion", "water plants every! 3 days",
       {"Title: water plants", "Due: Mon, Dec 21", "Repeats: after completion"}},
      {"monthly rule", "pay rent every month on the 1st",
       {"Title: pay rent", "Due: Fri, Jan 1", "Repeats: FREQ=MONTHLY;BYMONTHDAY=1"}},
      {"only a priority", "!1", {"Title: \xE2\x80\x94", "Due: \xE2\x80\x94", "! empty-title"}},
      {"a placement's unknown name is not reported", "gym after my last meeting on @Gym",
       {"Title: gym", "Due: \xE2\x80\x94"}},
      {"blank line: no preview", "   \t ", {}},
      {"hostile text stays text", "<img src=x onerror=alert(1)> <b>bold</b> @Gym",
       {"Title: <img src=x onerror=alert(1)> <b>bold</b>", "Due: \xE2\x80\x94", "! No calendar named @Gym"}},
  };
  for (const auto& c : cases) {
    // A new host per row, because the overlay keeps its line until a commit.
    QuickAddHost h;
    h.type(c.line);
    EXPECT_EQ(h.rows(), c.rows) << c.name;
    EXPECT_TRUE(h.page().findAll(TestPage::Query::tag("img")).empty()) << c.name;
    EXPECT_TRUE(h.page().findAll(TestPage::Query::tag("b")).empty()) << c.name;
  }
}

// Marks must fall on the right characters after text of several bytes each. In the decomposed case
// an e and a combining accent, three bytes, are shown as one letter of two, so places after it
// differ by one byte between the typed and the shown line.
TEST(QuickAddOverlayTest, MarksTable) {
  struct Case {
    const char* name;
    const char* line;
    const char* marks;
  } cases[] = {
      {"date and calendar", "dentist next Tue 3pm @Family",
       "dentist [date|date: next Tue 3pm|next Tue 3pm] [calendar|calendar: @Family|@Family]"},
      {"date, priority, project, calendar, recurrence and nag",
       "call mom tomorrow 5pm !2 #family @Work every week nag me daily",
       "call mom [date|date: tomorrow 5pm|tomorrow 5pm] [priority|priority: !2|!2] "
       "[project|project: #family|#family] [calendar|calendar: @Work|@Work] "
       "[recurrence|recurrence: every week|every week] [nag|nag: nag me daily|nag me daily]"},
      {"dependency and placement", "Request PTO before \"Doctor\" after my first meeting on @Work",
       "Request PTO [dependency|dependency: before \"Doctor\"|before \"Doctor\"] "
       "[placement|placement: after my first meeting on @Work|after my first meeting on @Work]"},
      {"a rule with its start and end is one recurrence", "standup every weekday starting Monday until Friday",
       "standup [recurrence|recurrence: every weekday starting Monday until Friday|every weekday starting Monday "
       "until Friday]"},
      {"emoji and accents before a phrase", "\xF0\x9F\x98\x80 caf\xC3\xA9 \xF0\x9F\x8E\x89 lunch 12:30 @Family",
       "\xF0\x9F\x98\x80 caf\xC3\xA9 \xF0\x9F\x8E\x89 lunch [date|date: 12:30|12:30] "
       "[calendar|calendar: @Family|@Family]"},
      {"a decomposed accent is read composed", "cafe\xCC\x81 with Ana tomorrow",
       "caf\xC3\xA9 with Ana [date|date: tomorrow|tomorrow]"},
      {"emoji inside the title between phrases", "!3 \xF0\x9F\x8D\x95 party \xF0\x9F\x8D\x95 friday 8pm",
       "[priority|priority: !3|!3] \xF0\x9F\x8D\x95 party \xF0\x9F\x8D\x95 [date|date: friday 8pm|friday 8pm]"},
      {"hostile text in a phrase stays text", "<i>x</i> #<b>y tomorrow",
       "<i>x</i> #<b>y [date|date: tomorrow|tomorrow]"},
      {"nothing read", "just a title", "just a title"},
      {"blank line: no marks", "  ", "(none)"},
  };
  for (const auto& c : cases) {
    QuickAddHost h;
    h.type(c.line);
    EXPECT_EQ(h.marks(), c.marks) << c.name;
  }
}

TEST(QuickAddOverlayTest, OpensAsAFocusedDialogOverABackdrop) {
  QuickAddHost h;
  const DomNode* backdrop = h.page().find(TestPage::Query::cls("qa-overlay"));
  ASSERT_TRUE(backdrop);
  const DomNode* dialog = h.page().find(TestPage::Query::role("dialog").name("Quick add"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->attr("aria-modal"), "true");
  const DomNode* field = h.field();
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->has("data-autofocus"));
  EXPECT_EQ(field->attr("placeholder"), "dentist next Tue 3pm @Family  \xC2\xB7  Request PTO before \"Doctor\"");
  EXPECT_FALSE(h.page().find(TestPage::Query::cls("qa-preview")));

  h.page().click(dialog);  // inside the box: stays open
  h.host.settle();
  EXPECT_TRUE(h.data.open);
  h.page().click(h.page().find(TestPage::Query::cls("qa-overlay")));
  h.host.settle();
  EXPECT_FALSE(h.data.open);
  EXPECT_FALSE(h.page().find(TestPage::Query::cls("qa-overlay")));
  // When closed, the overlay leaves nothing on the page, not even a hidden box.
  EXPECT_EQ(h.page().html(), "");
}

TEST(QuickAddOverlayTest, TheLineOutlivesACloseAndOnlyACommitClearsIt) {
  QuickAddHost h;
  h.type("dentist next Tue 3pm @Family");
  h.page().keyDown(h.field(), "Escape");
  h.host.settle();
  EXPECT_FALSE(h.data.open);

  // The test reopens by setting the flag itself, as a shell would. The text comes back because the
  // overlay object holds it; data has no part in it.
  h.data.open = true;
  h.host.redraw();
  EXPECT_EQ(h.field()->attr("value"), "dentist next Tue 3pm @Family");
  EXPECT_TRUE(h.field()->has("data-autofocus"));
  EXPECT_EQ(h.rows().front(), "Title: dentist");

  h.page().click(h.page().find(TestPage::Query::cls("qa-overlay")));
  h.data.open = true;
  // The flag is set again before settling, so this time no settle comes between the close and the
  // reopening.
  h.host.settle();
  EXPECT_EQ(h.field()->attr("value"), "dentist next Tue 3pm @Family");

  h.page().pressEnter(h.field());
  h.host.settle();
  EXPECT_EQ(h.committed, (std::vector<std::string>{"dentist next Tue 3pm @Family"}));
  EXPECT_FALSE(h.data.open);
  h.data.open = true;
  h.host.redraw();
  EXPECT_EQ(h.field()->attr("value"), "");
  EXPECT_FALSE(h.page().find(TestPage::Query::cls("qa-preview")));
}

// Warnings do not hold a line back: "!1" has an empty title and "@Gym" is unknown, yet both are
// committed. A line that is blank after trimming commits nothing and leaves the dialog open;
// U+00A0 and U+2003 count as blank too.
TEST(QuickAddOverlayTest, EnterCommitsTheTrimmedLineWarningsOrNot) {
  struct Case {
    const char* name;
    const char* line;
    std::vector<std::string> committed;
    bool staysOpen;
  } cases[] = {
      {"trimmed", "  dentist next Tue 3pm @Family \t", {"dentist next Tue 3pm @Family"}, false},
      {"only a priority still commits", "!1", {"!1"}, false},
      {"an unknown calendar still commits", "lunch @Gym", {"lunch @Gym"}, false},
      {"blanks do nothing", "   ", {}, true},
      {"no-break spaces are blanks too", "\xC2\xA0\xE2\x80\x83", {}, true},
      {"nothing typed does nothing", "", {}, true},
  };
  for (const auto& c : cases) {
    QuickAddHost h;
    h.type(c.line);
    h.page().pressEnter(h.field());
    h.host.settle();
    EXPECT_EQ(h.committed, c.committed) << c.name;
    EXPECT_EQ(h.data.open, c.staysOpen) << c.name;
  }
}

TEST(QuickAddOverlayTest, ARefusedLineComesBackWithTheServersMessage) {
  struct Case {
    const char* name;
    const char* typedSince;  // "" when nothing was typed after the commit
    std::string field;
    std::string alert;
  } cases[] = {
      {"into the empty field", "", "dentist feb 30", "The text could not be read."},
      {"a line typed since is kept", "water plants", "water plants",
       "Not added: \xE2\x80\x9C" "dentist feb 30\xE2\x80\x9D \xE2\x80\x94 The text could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuickAddHost h;
    h.type("dentist feb 30");
    h.page().pressEnter(h.field());
    h.host.settle();
    ASSERT_EQ(h.committed.size(), 1u);
    // The commit closed the overlay, so it is opened again before the refusal arrives.
    h.data.open = true;
    h.host.redraw();
    if (*c.typedSince) h.type(c.typedSince);
    // With an empty field the refused line goes back in and the alert is the bare message. With
    // "water plants" there, that text stays and the alert quotes the refused line, so neither text
    // is lost.
    h.overlay.restore(h.committed[0], "The text could not be read.");
    h.host.redraw();
    EXPECT_EQ(h.field()->attr("value"), c.field);
    const DomNode* alert = h.page().find(TestPage::Query::role("alert"));
    EXPECT_EQ(alert ? alert->textContent() : "(none)", c.alert);
    EXPECT_FALSE(h.rows().empty());  // the preview of the line in the field
    // Changing the line takes the alert away.
    h.type(std::string(c.field) + " 3pm");
    EXPECT_FALSE(h.page().find(TestPage::Query::role("alert")));
  }
}

TEST(QuickAddOverlayTest, ThePreviewFollowsTheCalendarsAndTheZone) {
  QuickAddHost h;
  h.type("lunch 1pm @Gym");
  EXPECT_EQ(h.rows(), (std::vector<std::string>{"Title: lunch", "Due: Mon, Dec 21, 1:00" + kPm,
                                                "! No calendar named @Gym"}));
  // Nothing is typed between the two readings: the same line must be read anew when the calendars
  // change, which turns the warning into a calendar and a block.
  h.data.calendars = calendars({{"c1", "Family"}, {"g", "Gym"}});
  h.host.redraw();
  EXPECT_EQ(h.rows(),
            (std::vector<std::string>{"Title: lunch", "Due: Mon, Dec 21, 1:00" + kPm, "Calendar: Gym",
                                      "Calendar block: Mon, Dec 21, 1:00" + kPm + " \xE2\x80\x93 1:30" + kPm}));
  // The line is read in the user's zone: 1 pm in Berlin is 7 am in New York.
  h.data.timeZone = "Europe/Berlin";
  h.host.redraw();
  // At kNow it is already 15:00 in Berlin, so 1 pm has passed there and the due moves to Dec 22.
  // The literal is split because the A of AM is a hex digit and would be taken into the escape
  // before it.
  EXPECT_EQ(h.rows()[1], "Due: Tue, Dec 22, 7:00\xE2\x80\xAF" "AM");
}

TEST(QuickAddOverlayTest, UnderTheLatencyProbeTheBoxNamesTheInputItShows) {
  QuickAddHost h;
  EXPECT_FALSE(h.page().find(TestPage::Query::role("dialog"))->has("data-answers"));
  // Calls input() directly because type() passes no number. The box is expected to carry the same
  // 7 along with the preview of that text.
  h.page().input(h.field(), "dentist", 7);
  h.host.settle();
  const DomNode* box = h.page().find(TestPage::Query::role("dialog"));
  EXPECT_EQ(box->attr("data-answers"), "7");
  EXPECT_EQ(h.rows().front(), "Title: dentist");
}

TEST(QuickAddOverlayTest, AnUnusableZoneIsAWarningNotACrash) {
  QuickAddHost h;
  h.data.timeZone = "Mars/Olympus";
  h.host.redraw();
  h.type("dentist tomorrow");
  std::vector<std::string> rows = h.rows();
  ASSERT_EQ(rows.size(), 3u);
  // Without a usable zone the line is not read at all, so even the title is a dash.
  EXPECT_EQ(rows[0], "Title: \xE2\x80\x94");
  EXPECT_EQ(rows[2].substr(0, 2), "! ");
  // Only the zone's name is required; the rest of the warning's wording is left open.
  EXPECT_NE(rows[2].find("Mars/Olympus"), std::string::npos) << rows[2];
}

}  // namespace
}  // namespace elvane::screens
