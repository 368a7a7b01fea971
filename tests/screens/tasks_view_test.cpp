#include "client/screens/tasks_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;
using Query = TestPage::Query;

Json task(const std::string& id, const std::string& title, Json deadline, Json extra = Json::object()) {
  Json t = {{"id", id},         {"title", title},      {"status", "open"},
            {"deadline", deadline}, {"has_orphaned_dependency", false}};
  for (auto& [key, value] : extra.items()) t[key] = value;
  return t;
}

Record orphan(const std::string& id, const std::string& taskId, Json anchorTitle) {
  return Record::fromJson(Json{{"id", id},
                                           {"dependent_task_id", taskId},
                                           {"state", "orphaned"},
                                           {"anchor", {{"type", "event"}, {"event_id", "gone"}, {"title", anchorTitle}}}});
}

// The tasks view on the screen host; the inputs are the test's to change between redraws.
class TasksPage {
 public:
  TasksPage() {
    setDisplayLocale("en_US");
    host.show([this] {
      return tasksView({.tasks = tasks,
                        .orphans = orphans,
                        .timeZone = "America/New_York",
                        .shownTaskId = shown,
                        .onComplete = [this](const Record& t) { completed.push_back(recordId(*t)); },
                        .onDismiss = [this](const Record& d) { dismissed.push_back(recordId(*d)); },
                        .list = &list});
    });
  }
  ~TasksPage() { setDisplayLocale(""); }

  std::vector<std::string> lines(const std::string& listClass) const {
    std::vector<std::string> out;
    const DomNode* box = page.find(Query::cls(listClass));
    if (!box) return {"<none>"};
    for (const DomNode* li : page.findAll(Query::tag("li")))
      for (const DomNode* up = li; up; up = up->parent)
        if (up == box) {
          out.push_back(li->textContent());
          break;
        }
    return out;
  }

  // The page scrolled: the list's top `top` pixels above the view of `height`,
  // its lines `lineHeight` tall, the focus in the line of `focused` (or none).
  void scroll(double top, double height, double lineHeight, const std::string& focused = "") {
    ui::PageEvent e;
    e.kind = ui::PageEvent::Kind::Viewport;
    e.handler = std::stoull(page.find(Query::cls("tasks"))->attr("data-on-viewport"));
    e.top = top;
    e.height = height;
    e.rowHeight = lineHeight;
    e.value = focused.empty() ? "" : "task-" + focused;
    host.handlePageEvent(e);
    host.settle();
  }

  TasksList list;
  ui::ScreenHost host;
  TestPage& page = host.page();
  RecordMap tasks;
  std::vector<Record> orphans;
  std::string shown;
  std::vector<std::string> completed, dismissed;
};

TEST(TasksViewTest, OpenTasksSoonestDeadlineFirst) {
  struct Case {
    const char* name;
    std::vector<Json> tasks;
    std::vector<std::string> lines;
  } cases[] = {
      {"none", {}, {"No open tasks."}},
      {"dated by deadline text, undated last showing a dash",
       {task("a", "Pay rent", "2025-03-12T17:00:00.000Z"), task("b", "Someday", nullptr),
        task("c", "Passport", "2025-03-10T16:00:00.000Z")},
       {"Passport Mar 10", "Pay rent Mar 12", "Someday \xE2\x80\x94"}},
      {"equal deadlines keep store order",
       {task("a", "First", "2025-03-10T16:00:00.000Z"), task("b", "Second", "2025-03-10T16:00:00.000Z")},
       {"First Mar 10", "Second Mar 10"}},
      {"completed and other states never show",
       {task("a", "Done", nullptr, {{"status", "completed"}}), task("b", "Dropped", nullptr, {{"status", "cancelled"}}),
        task("c", "Open", nullptr)},
       {"Open \xE2\x80\x94"}},
      {"the deadline's date in the user's zone", {task("a", "Late", "2025-03-11T03:30:00.000Z")}, {"Late Mar 10"}},
      {"a task due at a time shows the time; a dependency's earlier deadline shows its day",
       {task("a", "Dentist", "2025-03-10T19:00:00.000Z", {{"due_at", "2025-03-10T19:00:00.000Z"}}),
        task("b", "Slides", "2025-03-12T16:00:00.000Z", {{"due_at", "2025-03-14T16:00:00.000Z"}})},
       {"Dentist Mar 10, 3:00\xE2\x80\xAF" "PM", "Slides Mar 12"}},
      {"an orphaned task carries the tag",
       {task("a", "Buy a present", nullptr, {{"has_orphaned_dependency", true}})},
       {"Buy a present orphaned \xE2\x80\x94"}},
  };
  for (const Case& c : cases) {
    TasksPage p;
    for (const Json& t : c.tasks) p.tasks.put(t["id"].get<std::string>(), t);
    p.host.redraw();
    EXPECT_TRUE(p.page.find(Query::role("heading").name("Tasks"))) << c.name;
    EXPECT_EQ(p.lines("tasks"), c.lines) << c.name;
    EXPECT_FALSE(p.page.find(Query::cls("orphans"))) << c.name;
  }
}

TEST(TasksViewTest, TheTaskALinkOpenedIsMarkedAndFocused) {
  TasksPage p;
  p.tasks.put("a", task("a", "Pay rent", "2025-03-12T17:00:00.000Z"));
  p.tasks.put("b", task("b", "Call the bank", "2025-03-10T16:00:00.000Z"));
  p.shown = "a";
  p.host.redraw();
  auto lines = p.page.findAll(Query::tag("li"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->textContent(), "Pay rent Mar 12");
  EXPECT_EQ(lines[1]->attr("class"), "shown");
  EXPECT_EQ(lines[1]->attr("aria-current"), "true");
  EXPECT_TRUE(p.page.field("Complete Pay rent")->has("data-autofocus"));
  EXPECT_FALSE(lines[0]->has("aria-current"));
  EXPECT_FALSE(p.page.field("Complete Call the bank")->has("data-autofocus"));
  p.shown.clear();
  p.host.redraw();
  EXPECT_FALSE(p.page.find(Query::cls("shown")));
}

TEST(TasksViewTest, OrphansComeFirstInAnAlertBox) {
  TasksPage p;
  p.tasks.put("t1", task("t1", "Buy a present for Maya", nullptr, {{"has_orphaned_dependency", true}}));
  p.orphans = {orphan("d1", "t1", "Maya's birthday party"), orphan("d2", "gone", nullptr),
               orphan("d3", "t1", "")};
  p.host.redraw();
  const DomNode* box = p.page.find(Query::cls("orphans"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->attr("role"), "alert");
  EXPECT_TRUE(p.page.find(Query::role("heading").name("Needs attention \xC2\xB7 3")));
  EXPECT_TRUE(p.page.find(Query::text("The event these tasks hang off was deleted. They're kept until you decide.")));
  EXPECT_EQ(p.lines("orphans"),
            (std::vector<std::string>{"Buy a present for Maya was anchored to Maya's birthday party Dismiss",
                                      "\xE2\x80\xA6 was anchored to a deleted event Dismiss",
                                      "Buy a present for Maya was anchored to a deleted event Dismiss"}));
  // The box comes before the heading "Tasks".
  std::string text = p.page.text();
  EXPECT_LT(text.find("Needs attention"), text.find("Tasks"));
  auto buttons = p.page.findAll(Query::role("button").name("Dismiss"));
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_TRUE(p.page.click(buttons[1]));
  p.host.settle();
  EXPECT_EQ(p.dismissed, (std::vector<std::string>{"d2"}));
}

TEST(TasksViewTest, TheOrphanedTagFollowsTheTaskRecordAlone) {
  TasksPage p;
  p.tasks.put("t1", task("t1", "Buy a present", nullptr, {{"has_orphaned_dependency", true}}));
  p.orphans = {orphan("d1", "t1", "Party")};
  p.host.redraw();
  EXPECT_TRUE(p.page.find(Query::cls("tag").withText("orphaned")));
  p.orphans.clear();  // dismissed: the box goes, the tag stays
  p.host.redraw();
  EXPECT_FALSE(p.page.find(Query::cls("orphans")));
  EXPECT_TRUE(p.page.find(Query::cls("tag").withText("orphaned")));
  EXPECT_TRUE(p.page.find(Query::cls("warn").withText("orphaned")));
  p.tasks.put("t1", task("t1", "Buy a present", nullptr, {{"has_orphaned_dependency", false}}));
  p.host.redraw();
  EXPECT_FALSE(p.page.find(Query::cls("tag")));
}

TEST(TasksViewTest, ATickAsksAndARefusalShowsTheLineUnticked) {
  TasksPage p;
  p.tasks.put("t1", task("t1", "Pay rent", nullptr));
  p.host.redraw();
  const DomNode* box = p.page.field("Complete Pay rent");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->attr("type"), "checkbox");
  EXPECT_FALSE(box->has("checked"));
  // Unticking (a change to unchecked) asks nothing; a tick asks to complete.
  EXPECT_TRUE(p.page.change(box, "", false));
  p.host.settle();
  EXPECT_TRUE(p.completed.empty());
  EXPECT_TRUE(p.page.change(p.page.field("Complete Pay rent"), "on", true));
  p.host.settle();
  EXPECT_EQ(p.completed, (std::vector<std::string>{"t1"}));
  // Completed optimistically: the line leaves.
  p.tasks.put("t1", task("t1", "Pay rent", nullptr, {{"status", "completed"}}));
  p.host.redraw();
  EXPECT_FALSE(p.page.field("Complete Pay rent"));
  // Refused: the store puts the open task back, and the box is empty again.
  p.tasks.put("t1", task("t1", "Pay rent", nullptr));
  p.host.redraw();
  ASSERT_TRUE(p.page.field("Complete Pay rent"));
  EXPECT_FALSE(p.page.field("Complete Pay rent")->has("checked"));
  EXPECT_EQ(p.page.field("Complete Pay rent")->parent->attr("data-key"), "task-t1");
}

TEST(TasksViewTest, HostileTitlesAreText) {
  TasksPage p;
  std::string longWord(2000, 'W');
  p.tasks.put("a", task("a", "<img src=x onerror=alert(1)>", nullptr));
  p.tasks.put("b", task("b", longWord, nullptr));
  p.tasks.put("c", task("c", "\"quoted\" \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", nullptr));
  p.orphans = {orphan("d1", "a", "<script>alert(1)</script>")};
  p.host.redraw();
  EXPECT_FALSE(p.page.find(Query::tag("img")));
  EXPECT_FALSE(p.page.find(Query::tag("script")));
  EXPECT_TRUE(p.page.field("Complete <img src=x onerror=alert(1)>"));
  EXPECT_TRUE(p.page.field("Complete " + longWord));
  EXPECT_TRUE(p.page.field("Complete \"quoted\" \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"));
  EXPECT_EQ(p.lines("orphans"), (std::vector<std::string>{
                                    "<img src=x onerror=alert(1)> was anchored to <script>alert(1)</script> Dismiss"}));
}

// A long list draws the lines in view and a margin, the line holding the focus
// wherever the view is, and keeps the height of all lines; a tick on a line
// far down completes that task.
TEST(TasksViewTest, ALongListDrawsTheLinesInViewAndTheFocusedOne) {
  TasksPage p;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "t" + std::to_string(i);
    char deadline[32];
    std::snprintf(deadline, sizeof deadline, "2025-03-10T%02d:%02d:00.000Z", i / 600, i / 10 % 60);
    p.tasks.put(id, task(id, "Task " + std::to_string(i), std::string(deadline)));
  }
  p.host.redraw();
  auto lineTexts = [&] {
    std::vector<std::string> titles;
    for (const DomNode* title : p.page.findAll(Query::cls("title"))) titles.push_back(title->textContent());
    return titles;
  };
  std::vector<std::string> shown = lineTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_LT(shown.size(), 200u);
  EXPECT_EQ(shown.front(), "Task 0");
  // The spacers are hidden from assistive technology and hold the rest of the height.
  auto spacers = p.page.findAll(Query::tag("li"));
  EXPECT_EQ(spacers.back()->attr("aria-hidden"), "true");

  p.scroll(32 * 3000, 640, 32, "t3001");
  shown = lineTexts();
  EXPECT_LT(shown.size(), 200u);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Task 3000"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Task 3020"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Task 100"), shown.end());

  // Scrolled back to the top, the focused line is still there, in its place.
  p.scroll(0, 640, 32, "t3001");
  shown = lineTexts();
  EXPECT_EQ(shown.front(), "Task 0");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Task 3001"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Task 2000"), shown.end());

  EXPECT_TRUE(p.page.change(p.page.field("Complete Task 3001"), "on", true));
  p.host.settle();
  EXPECT_EQ(p.completed, (std::vector<std::string>{"t3001"}));
}

TEST(OpenTasksInOrderTest, UndatedLastStoreOrderKept) {
  RecordMap tasks;
  tasks.put("u1", task("u1", "Undated one", nullptr));
  tasks.put("d2", task("d2", "Later", "2025-03-12T00:00:00Z"));
  tasks.put("u2", task("u2", "Undated two", nullptr));
  tasks.put("d1", task("d1", "Sooner", "2025-03-10T00:00:00Z"));
  tasks.put("x", task("x", "Done", nullptr, {{"status", "completed"}}));
  std::vector<std::string> ids;
  for (const Record& t : openTasksInOrder(tasks)) ids.push_back(recordId(*t));
  EXPECT_EQ(ids, (std::vector<std::string>{"d1", "d2", "u1", "u2"}));
}

// The list a TasksList keeps, moved line by line as the map changes, is the
// list a fresh sort gives, whatever the change.
TEST(TasksListTest, AChangedMapMovesItsLinesToWhereAFreshSortPutsThem) {
  RecordMap tasks;
  for (int i = 0; i < 300; ++i) {
    char deadline[32];
    std::snprintf(deadline, sizeof deadline, "2025-03-%02dT09:00:00Z", 1 + i % 20);
    const std::string id = "t" + std::to_string(i);
    tasks.put(id, task(id, "Task " + std::to_string(i), i % 7 == 0 ? Json(nullptr) : Json(deadline)));
  }
  struct Step {
    const char* name;
    std::function<void(RecordMap&)> change;
  };
  const std::vector<Step> steps = {
      {"a deadline moved earlier", [](RecordMap& m) { m.put("t150", task("t150", "Moved", "2025-02-01T00:00:00Z")); }},
      {"a deadline moved later", [](RecordMap& m) { m.put("t3", task("t3", "Later", "2025-04-01T00:00:00Z")); }},
      {"a title changed, tied with others", [](RecordMap& m) { m.put("t41", task("t41", "Retitled", "2025-03-02T09:00:00Z")); }},
      {"completed", [](RecordMap& m) { m.put("t8", task("t8", "Done", nullptr, {{"status", "completed"}})); }},
      {"opened again", [](RecordMap& m) { m.put("t8", task("t8", "Again", "2025-03-05T09:00:00Z")); }},
      {"removed", [](RecordMap& m) { m.erase("t22"); }},
      {"added, undated", [](RecordMap& m) { m.put("n1", task("n1", "New", nullptr)); }},
      {"added with a long deadline text", [](RecordMap& m) { m.put("n2", task("n2", "New", "2025-03-05T09:00:00.000+00:00")); }},
      {"removed and added again (goes last)", [](RecordMap& m) {
         m.erase("t1");
         m.put("t1", task("t1", "Back", "2025-03-02T09:00:00Z"));
       }},
      {"several at once", [](RecordMap& m) {
         for (int i = 200; i < 240; ++i) m.put("t" + std::to_string(i), task("t" + std::to_string(i), "Bulk", nullptr));
       }},
      {"most of them (sorted afresh)", [](RecordMap& m) {
         for (int i = 0; i < 300; i += 2) m.erase("t" + std::to_string(i));
       }},
      {"another map", [](RecordMap& m) {
         RecordMap fresh;
         fresh.put("z", task("z", "Only", "2025-01-01T00:00:00Z"));
         m = fresh;
       }},
  };
  TasksList list;
  ASSERT_EQ(list.openTasks(tasks), openTasksInOrder(tasks));
  for (const Step& step : steps) {
    step.change(tasks);
    EXPECT_EQ(list.openTasks(tasks), openTasksInOrder(tasks)) << step.name;
  }
}

}  // namespace
}  // namespace elvane::screens
