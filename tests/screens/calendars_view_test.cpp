/*
 * Checks the table calendarsView draws from a map of calendar records: which controls are checked
 * or disabled, the headings, dots and row order, and what the controls call back with. The tests
 * build records with calendar(), show the view on a ScreenHost and look controls up by a name made
 * of the column and the calendar's name, such as "Read Home". The callbacks only log here, so no
 * test changes a record through the page.
 */
#include "client/screens/calendars_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/records.h"
#include "tests/screens/screen_records.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;
using testing::mapOf;
using testing::partsOf;

Record calendar(const std::string& id, Json fields) { return testing::recordWithId(id, std::move(fields)); }

TEST(CalendarsViewTest, EmptyStoreShowsOnlyTheLine) {
  ScreenHost host([] { return calendarsView({}); });
  EXPECT_EQ(host.page().text(), "No calendars linked yet.");
  EXPECT_FALSE(host.page().find(Query::tag("table")));
}

// Checked and disabled are decided separately. Writing is locked for the roles reader and
// freebusy, even when the record says writable, and stays open when no role is given. The default
// control is disabled wherever writable is not true, but it still shows the stored choice: a
// default whose writing was turned off is both checked and disabled.
TEST(CalendarsViewTest, ControlsFollowTheRecordAndTheAccessRole) {
  struct Case {
    const char* name;
    Json fields;
    bool read, write, writeDisabled, isDefault, defaultDisabled;
  } cases[] = {
      {"owner, read and default", {{"read_enabled", true}, {"writable", true}, {"access_role", "owner"},
                                   {"is_default_write_target", true}}, true, true, false, true, false},
      {"reader", {{"access_role", "reader"}, {"read_enabled", true}}, true, false, true, false, true},
      {"freebusy", {{"access_role", "freebusy"}}, false, false, true, false, true},
      {"reader the server calls writable", {{"access_role", "reader"}, {"writable", true}}, false, true, true,
       false, false},
      {"default whose writing was turned off", {{"writable", false}, {"is_default_write_target", true}}, false,
       false, false, true, true},
      {"null fields read as off", {{"read_enabled", nullptr}, {"writable", nullptr}}, false, false, false, false,
       true},
  };
  for (const auto& c : cases) {
    Json fields = c.fields;
    // The name is part of the labels looked up below, so each case needs it.
    fields["name"] = "Home";
    RecordMap calendars = mapOf({calendar("c1", fields)});
    // The view reads calendars by reference; the map is declared before the host and so outlives
    // it.
    ScreenHost host([&] { return calendarsView({.calendars = calendars}); });
    const TestPage& page = host.page();
    const ui::DomNode* read = page.field("Read Home");
    const ui::DomNode* write = page.field("Write Home");
    const ui::DomNode* def = page.find(Query::tag("input").name("Default Home"));
    ASSERT_TRUE(read && write && def) << c.name;
    EXPECT_EQ(read->has("checked"), c.read) << c.name;
    EXPECT_EQ(write->has("checked"), c.write) << c.name;
    EXPECT_EQ(write->has("disabled"), c.writeDisabled) << c.name;
    EXPECT_EQ(def->has("checked"), c.isDefault) << c.name;
    EXPECT_EQ(def->has("disabled"), c.defaultDisabled) << c.name;
  }
}

// The ids b, a, x are in neither id nor name order, so rows that were sorted by either would fail.
TEST(CalendarsViewTest, TableHeadingsDotsAndStoreOrder) {
  RecordMap calendars = mapOf({calendar("b", {{"name", "Work"}, {"color", "#4285f4"}}),
                               calendar("a", {{"name", "Family"}}),
                               calendar("x", {{"name", "Evil"}, {"color", "red;background-image:url(x)"}})});
  ScreenHost host([&] { return calendarsView({.calendars = calendars}); });
  const TestPage& page = host.page();
  std::vector<std::string> headings;
  for (const ui::DomNode* th : page.findAll(Query::tag("th"))) headings.push_back(th->textContent());
  EXPECT_EQ(headings, (std::vector<std::string>{"Calendar", "Read", "Write", "Default write target"}));
  auto rows = page.findAll(Query::tag("tr"));
  // One heading row and three calendars, which is why the calendars start at rows[1].
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]->textContent(), "Work");
  EXPECT_EQ(rows[2]->textContent(), "Family");
  auto dots = page.findAll(Query::cls("dot"));
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0]->attr("style"), "background:#4285f4");
  EXPECT_EQ(dots[1]->attr("style"), "background:#888");
  EXPECT_EQ(dots[2]->attr("style"), "background:#888");  // not a plain colour
}

// The record is writable because the default control would otherwise be disabled, and because it
// lets the write control be turned off. Read is not set, so it can be turned on. The log shows
// that the read and write callbacks get the new state, not the stored one, while the default
// callback gets only the record.
TEST(CalendarsViewTest, ControlsCallBackWithTheRecordTheyShow) {
  Record home = calendar("c1", {{"name", "Home"}, {"writable", true}});
  RecordMap calendars = mapOf({home});
  std::vector<std::string> calls;
  ScreenHost host([&] {
    return calendarsView({.calendars = calendars,
                          .onRead = [&](const Record& c, bool on) { calls.push_back("read " + recordId(*c) + (on ? " on" : " off")); },
                          .onWritable = [&](const Record& c, bool on) { calls.push_back("write " + recordId(*c) + (on ? " on" : " off")); },
                          .onDefault = [&](const Record& c) { calls.push_back("default " + recordId(*c)); }});
  });
  TestPage& page = host.page();
  page.change(page.field("Read Home"), "on", true);
  page.change(page.field("Write Home"), "on", false);
  page.change(page.find(Query::tag("input").name("Default Home")), "on", true);
  EXPECT_EQ(calls, (std::vector<std::string>{"read c1 on", "write c1 off", "default c1"}));
}

}  // namespace
}  // namespace elvane::screens
