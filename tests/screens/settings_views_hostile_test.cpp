// Names that come from servers and feeds, shown by the calendars, rules and
// accounts views: markup, quotes, very long words and right-to-left text stay
// text, each isolated in its own direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/record.h"
#include "client/core/records.h"
#include "client/screens/accounts_view.h"
#include "client/screens/calendars_view.h"
#include "client/screens/rules_view.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;

const std::vector<std::string>& hostileNames() {
  static const std::vector<std::string> names = {
      "<img src=x onerror=alert(1)>",
      "\"quoted\" 'name' & <b>more</b>",
      std::string(3000, 'W'),
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\xAE reversed",
  };
  return names;
}

RecordMap mapOf(const std::string& prefix, const std::function<Json(const std::string&, const std::string&)>& make) {
  RecordMap map;
  int n = 0;
  for (const std::string& name : hostileNames()) {
    std::string id = prefix + std::to_string(++n);
    map.put(id, Record::fromJson(id, make(id, name)));
  }
  return map;
}

// Every name shows whole, as text inside a <bdi>, and no markup of it became an element.
void expectNamesAsText(const TestPage& page, const char* view) {
  EXPECT_FALSE(page.find(Query::tag("img"))) << view;
  EXPECT_FALSE(page.find(Query::tag("b"))) << view;
  for (const std::string& name : hostileNames()) {
    bool found = false;
    for (const ui::DomNode* bdi : page.findAll(Query::tag("bdi"))) found = found || bdi->textContent() == name;
    EXPECT_TRUE(found) << view << ": " << name.substr(0, 40);
  }
}

TEST(SettingsViewsHostileTest, NamesStayText) {
  RecordMap calendars = mapOf("c", [](const std::string& id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"read_enabled", true}, {"color", name}};
  });
  {
    ScreenHost host([&] { return calendarsView({.calendars = calendars}); });
    expectNamesAsText(host.page(), "calendars");
    for (const ui::DomNode* dot : host.page().findAll(Query::cls("dot"))) {
      EXPECT_EQ(dot->attr("style"), "background:#888");
    }
    EXPECT_TRUE(host.page().field("Read <img src=x onerror=alert(1)>"));
  }
  {
    RecordMap rules = mapOf("r", [](const std::string& id, const std::string& name) {
      return Json{{"id", id},
                  {"name", name},
                  {"active", true},
                  {"match", {{"keywords", {name}}}},
                  {"calendar_ids", Json::array()},
                  {"tasks", {{{"title", name}}}}};
    });
    RulesView view({});
    ScreenHost host([&] { return view.view({.rules = rules, .calendars = calendars}); });
    expectNamesAsText(host.page(), "rules");
    EXPECT_TRUE(host.page().field("Active \"quoted\" 'name' & <b>more</b>"));
  }
  {
    RecordMap accounts = mapOf("a", [](const std::string& id, const std::string& name) {
      return Json{{"id", id}, {"display_name", name}, {"provider", name}, {"status", "active"}};
    });
    std::vector<Record> writes;
    for (const auto& entry : mapOf("w", [](const std::string& id, const std::string& name) {
           return Json{{"id", id}, {"kind", "update"}, {"event_id", id}, {"state", "rejected"},
                       {"error", {{"message", name}}}};
         })) {
      writes.push_back(entry.record);
    }
    AccountsView view({});
    ScreenHost host([&] {
      return view.view({.writes = writes,
                        .accounts = accounts,
                        .eventTitle = [](const std::string&) { return std::string("<img src=x onerror=alert(2)>"); }});
    });
    expectNamesAsText(host.page(), "accounts");
    EXPECT_TRUE(host.page().find(Query::containing("Edit: \xE2\x80\x9C<img src=x onerror=alert(2)>\xE2\x80\x9D")));
  }
}

}  // namespace
}  // namespace elvane::screens
