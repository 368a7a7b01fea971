/*
 * Checks the passes that read dependencies, priority, project, placement, calendars, nagging and
 * recurrence from a quick-add line. They share one QuickAddScanner: a phrase that a pass takes out
 * is gone from the title, which is made of what remains. runPasses fixes their order, because
 * earlier passes claim text that later ones would read differently. Tables then compare the
 * collected results and the title row by row.
 */
#include "client/nl/token_passes.h"

#include <gtest/gtest.h>

#include "client/nl/recurrence_phrases.h"
#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

// The token passes run in the quick-add parser's order, then the recurrence pass.
struct Passes {
  std::vector<Dependency> dependencies;
  std::optional<int> priority;
  std::optional<std::string> project;
  std::optional<PlacementPhrase> placement;
  std::optional<std::vector<std::string>> calendars;
  std::optional<std::string> nag;
  std::optional<RecurrencePhrase> recurrence;
  std::vector<std::string> warnings;
  std::string title;
  std::u16string view;
};

Passes runPasses(const std::string& line) {
  QuickAddScanner s(toUtf16(line));
  Passes p;
  // Dependencies need a quoted title as their anchor, so they are read before protectQuotes
  // shields the remaining quotes.
  p.dependencies = scanDependencies(s);
  // From here on double-quoted text is hidden from the passes, apart from names attached to # or
  // @, such as #"Big Move".
  protectQuotes(s);
  p.priority = scanPriority(s, p.warnings);
  p.project = scanProject(s, p.warnings);
  // Placement comes before the calendar pass because "first call on @Work" owns its @Work; in the
  // other order it would become the item's own calendar.
  p.placement = scanPlacement(s);
  p.calendars = scanCalendarMention(s, p.warnings);
  // Nagging goes before recurrence, so "nag me every day" is claimed before "every day" can be
  // read as a repeat.
  p.nag = scanNag(s);
  p.recurrence = scanRecurrence(s);
  p.title = s.title();
  p.view = s.view();
  return p;
}

// Comparing JSON text checks anchor, lead and relation at once; an empty list gives "[]".
std::string depsJson(const std::vector<Dependency>& deps) {
  Json out = Json::array();
  for (const auto& d : deps) out.push_back(toJson(d));
  return out.dump();
}

using Names = std::vector<std::string>;

TEST(TokenPassesTest, Dependencies) {
  struct Case {
    std::string line;
    std::string deps;
    std::string title;
  };
  // An anchor is a quoted title or a typed id; "before Doctor" without quotes and "before task:"
  // without an id stay in the title. Amounts of one unit add up, so "2 mo, 1 months and 3 min"
  // gives 3 months and 3 minutes, and nine times "1d" gives 9 days. "the week before" counts as
  // one week. "prior to" and "ahead of" are stored as before, and evt: as type event.
  const Case cases[] = {
      {R"(Request PTO before "Doctor")",
       R"([{"anchor":{"kind":"title","text":"Doctor"},"lead":{},"relation":"before"}])", "Request PTO"},
      {R"(Book hotel 2 weeks before "Doctor" and the day after "Doctor")",
       R"([{"anchor":{"kind":"title","text":"Doctor"},"lead":{"weeks":2},"relation":"before"},)"
       R"({"anchor":{"kind":"title","text":"Doctor"},"lead":{"days":1},"relation":"after"}])",
       "Book hotel"},
      {"due 1 week + 2 days before task:a1",
       R"([{"anchor":{"kind":"id","type":"task","id":"a1"},"lead":{"weeks":1,"days":2},"relation":"before"}])",
       ""},
      {"prep 3 days ahead of evt:x_1.b@c-d then 1h prior to event:E9",
       R"([{"anchor":{"kind":"id","type":"event","id":"x_1.b@c-d"},"lead":{"days":3},"relation":"before"},)"
       R"({"anchor":{"kind":"id","type":"event","id":"E9"},"lead":{"hours":1},"relation":"before"}])",
       "prep"},
      {"pack the week before \u2018Trip\u2019",
       R"([{"anchor":{"kind":"title","text":"Trip"},"lead":{"weeks":1},"relation":"before"}])", "pack"},
      {"call after \u201C  Lunch \u201D",
       R"([{"anchor":{"kind":"title","text":"Lunch"},"lead":{},"relation":"after"}])", "call"},
      {"pack 2 days ahead of \"Trip\"",
       R"([{"anchor":{"kind":"title","text":"Trip"},"lead":{"days":2},"relation":"before"}])", "pack"},
      {"pay 2 mo, 1 months and 3 min prior to \"Tax\"",
       R"([{"anchor":{"kind":"title","text":"Tax"},"lead":{"months":3,"minutes":3},"relation":"before"}])",
       "pay"},
      {"x 1d 1d 1d 1d 1d 1d 1d 1d 1d after \"A\"",
       R"([{"anchor":{"kind":"title","text":"A"},"lead":{"days":9},"relation":"after"}])", "x"},
      {"call mom before Doctor", "[]", "call mom before Doctor"},
      {"x before task:", "[]", "x before task"},
  };
  for (const auto& c : cases) {
    Passes p = runPasses(c.line);
    EXPECT_EQ(depsJson(p.dependencies), c.deps) << c.line;
    EXPECT_EQ(p.title, c.title) << c.line;
  }
}

TEST(TokenPassesTest, SecondDependencyTakesItsConnector) {
  QuickAddScanner s(toUtf16(R"(Book hotel 2 weeks before "Doctor" and the day after "Doctor")"));
  auto deps = scanDependencies(s);
  ASSERT_EQ(deps.size(), 2u);
  ASSERT_EQ(s.tokens().size(), 2u);
  // The token includes the joining "and"; left behind, it would end the title as a stray word.
  EXPECT_EQ(s.tokens()[1].text, R"(and the day after "Doctor")");
  EXPECT_EQ(s.tokens()[0].kind, "dependency");
}

TEST(TokenPassesTest, AtMostEightDependenciesTheNinthStaysQuoted) {
  std::string line = "x";
  for (int i = 1; i <= 9; ++i) line += " and before \"D" + std::to_string(i) + "\"";
  Passes p = runPasses(line);
  EXPECT_EQ(p.dependencies.size(), 8u);
  // Phrases are taken from the left, so D9 is the one left over, and protectQuotes then shields it
  // in the title.
  EXPECT_EQ(p.dependencies.back().anchor.text, "D8");
  // "and" directly before a relation word reads as an amount ("an" "d") and goes with the phrase.
  EXPECT_EQ(p.title, "x and before \"D9\"");
}

TEST(TokenPassesTest, PriorityProjectCalendarPlacementAndNag) {
  struct Case {
    std::string line;
    std::optional<int> priority;
    std::optional<std::string> project;
    std::optional<Names> calendars;
    std::optional<std::string> nag;
    std::vector<std::string> warnings;
    std::string title;
  };
  const std::string kPriorities = "multiple-priorities: only the first priority was used";
  const std::string kProjects = "multiple-projects: only the first # was used";
  const std::string kCalendars = "multiple-calendars: only the first @ was used";
  // Here {} means no value or no warnings. The first mark wins and a further one stays in the
  // title with a warning, as p3 does in "call bob !2 p3". Look-alikes such as p12, x!1, #2 and
  // @3pm are plain text. "asap" turns nagging on yet stays in the title, while phrases such as "no
  // nag" are removed. An explicit phrase beats it: "no nagging asap" is off and leaves "asap".
  const Case cases[] = {
      {"call bob !2 p3", 2, {}, {}, {}, {kPriorities}, "call bob p3"},
      {"p12", {}, {}, {}, {}, {}, "p12"},
      {"x!1", {}, {}, {}, {}, {}, "x!1"},
      {"!!1 P4", 4, {}, {}, {}, {}, "!!1"},
      {"buy milk #home.", {}, "home", {}, {}, {}, "buy milk."},
      {"#2", {}, {}, {}, {}, {}, "#2"},
      {"a#b #c #d", {}, "c", {}, {}, {kProjects}, "a#b #d"},
      {"plan #\"Big Move\" now", {}, "Big Move", {}, {}, {}, "plan now"},
      {"lunch @Family+Work", {}, {}, Names{"Family", "Work"}, {}, {}, "lunch"},
      {"mail me@home", {}, {}, {}, {}, {}, "mail me@home"},
      {"call @3pm", {}, {}, {}, {}, {}, "call @3pm"},
      {"x @a. @b", {}, {}, Names{"a"}, {}, {kCalendars}, "x. @b"},
      {"sync @\"Kids Soccer\"+Work", {}, {}, Names{"Kids Soccer", "Work"}, {}, {}, "sync"},
      {"sync @Work+\"Kids Soccer\"+\u201CFamily\u201D \"p2\"",
       {},
       {},
       Names{"Work", "Kids Soccer", "Family"},
       {},
       {},
       "sync \"p2\""},
      {"x +\"p2\" a+\"p3\"", {}, {}, {}, {}, {}, "x +\"p2\" a+\"p3\""},
      {"finish report asap", {}, {}, {}, "daily-until-done", {}, "finish report asap"},
      {"nag me daily no nag", {}, {}, {}, "daily-until-done", {}, ""},
      {"file taxes nag me every day until it's done", {}, {}, {}, "daily-until-done", {}, "file taxes"},
      {"quiet thing silently", {}, {}, {}, "off", {}, "quiet thing"},
      {"x don't nag me", {}, {}, {}, "off", {}, "x"},
      {"no nagging asap", {}, {}, {}, "off", {}, "asap"},
      {"silentest", {}, {}, {}, {}, {}, "silentest"},
      {"call \"Bob at 5\" p1", 1, {}, {}, {}, {}, "call \"Bob at 5\""},
      {"say \"p2 #x @y\"", {}, {}, {}, {}, {}, "say \"p2 #x @y\""},
  };
  for (const auto& c : cases) {
    Passes p = runPasses(c.line);
    EXPECT_EQ(p.priority, c.priority) << c.line;
    EXPECT_EQ(p.project, c.project) << c.line;
    EXPECT_EQ(p.calendars, c.calendars) << c.line;
    EXPECT_EQ(p.nag, c.nag) << c.line;
    EXPECT_EQ(p.warnings, c.warnings) << c.line;
    EXPECT_EQ(p.title, c.title) << c.line;
  }
}

TEST(TokenPassesTest, Placement) {
  struct Case {
    std::string line;
    bool found;
    std::string relation, which;
    std::optional<Names> names;
    std::optional<Names> itemCalendars;
    std::string title;
  };
  // Synonyms are reduced: earliest becomes first, while final and latest become last. A noun must
  // follow, so "after my last" alone stays in the title and its relation and which are not
  // compared. In the third row the placement takes @Family+Work, and the calendar pass then gets
  // @Kids.
  const Case cases[] = {
      {"gym after my last meeting", true, "after", "last", {}, {}, "gym"},
      {"prep before the first call on @Work", true, "before", "first", Names{"Work"}, {}, "prep"},
      {"prep before the earliest event in @Family+Work @Kids", true, "before", "first",
       Names{"Family", "Work"}, Names{"Kids"}, "prep"},
      {"walk After Our Final Classes", true, "after", "last", {}, {}, "walk"},
      {"nap after my last", false, "", "", {}, {}, "nap after my last"},
      {"nap after my latest thing  tomorrow", true, "after", "last", {}, {}, "nap tomorrow"},
  };
  for (const auto& c : cases) {
    Passes p = runPasses(c.line);
    // This has to be an ASSERT, since the checks after the continue dereference the placement.
    ASSERT_EQ(p.placement.has_value(), c.found) << c.line;
    EXPECT_EQ(p.calendars, c.itemCalendars) << c.line;
    EXPECT_EQ(p.title, c.title) << c.line;
    if (!c.found) continue;
    EXPECT_EQ(p.placement->relation, c.relation) << c.line;
    EXPECT_EQ(p.placement->which, c.which) << c.line;
    EXPECT_EQ(p.placement->names, c.names) << c.line;
  }
}

TEST(TokenPassesTest, QuotedTextIsShieldedFromLaterPasses) {
  Passes p = runPasses("call \"Bob at 5\"");
  EXPECT_EQ(p.title, "call \"Bob at 5\"");
  // The date reading sees only blanks where the quote was.
  EXPECT_EQ(p.view, u"call " + std::u16string(10, u' '));
  // Curly double quotes shield their text like straight ones; the straight single quotes further
  // down do not, so "every day" is still read there.
  Passes curly = runPasses("note \u201Cevery day\u201D");
  EXPECT_FALSE(curly.recurrence);
  EXPECT_EQ(curly.title, "note \u201Cevery day\u201D");
  Passes empty = runPasses("x \"\" y");
  // Two quote marks become two blanks, which makes four with the spaces around them; the view
  // keeps the length of the line.
  EXPECT_EQ(empty.view, u"x    y");
  Passes single = runPasses("x 'every day'");
  EXPECT_TRUE(single.recurrence);
}

TEST(TokenPassesTest, TitleKeepsOnlyTheWordBetweenSeparators) {
  // Dashes, commas and spaces are trimmed from both ends of the title, even when several are
  // mixed.
  EXPECT_EQ(runPasses(" - , dentist , - ").title, "dentist");
}

}  // namespace
}  // namespace elvane::nl
