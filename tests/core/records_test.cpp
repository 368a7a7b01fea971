/*
 * Checks the readers that take fields out of parsed Json, and the mapping from type names to
 * entity kinds. The readers return an optional, a pointer or a given default, and treat a missing
 * field, a null and a value of the wrong type alike as absent. They accept the null pointer of
 * another reader, so nested fields can be read in one expression.
 */
#include "client/core/records.h"

#include <gtest/gtest.h>

namespace elvane {
namespace {

TEST(RecordsTest, EntityKindsAndTheCatchAll) {
  struct Row {
    const char* type;
    EntityKind kind;
    const char* name;
  };
  const Row rows[] = {
      {"task", EntityKind::Task, "task"},
      {"event", EntityKind::Event, "event"},
      {"calendar", EntityKind::Calendar, "calendar"},
      {"dependency", EntityKind::Dependency, "dependency"},
      {"overlay", EntityKind::Overlay, "overlay"},
      {"account", EntityKind::Account, "account"},
      {"trigger_rule", EntityKind::TriggerRule, "trigger_rule"},
      {"other", EntityKind::Other, "other"},
      {"note", EntityKind::Other, "other"},
      {"Task", EntityKind::Other, "other"},
      {"", EntityKind::Other, "other"},
  };
  for (const Row& r : rows) {
    // The match is exact, so "Task" and the empty text fall to Other. The way back loses the
    // original name: "note" becomes "other".
    EXPECT_EQ(entityKindOf(r.type), r.kind) << r.type;
    EXPECT_EQ(entityKindName(entityKindOf(r.type)), r.name) << r.type;
  }
}

TEST(RecordsTest, AbsentAndNullReadAlike) {
  Json record = Json::parse(R"({"id":"t1","title":null,"done":null,"count":null,"overlay":null})");
  Json bare = Json::parse(R"({"id":"t1"})");
  // One record spells out its nulls and the other lacks the fields; the same expectations must
  // hold for both.
  for (const Json* r : {&record, &bare}) {
    EXPECT_EQ(field(*r, "title"), nullptr);
    EXPECT_FALSE(hasField(*r, "title"));
    EXPECT_EQ(textOr(*r, "title", "—"), "—");
    EXPECT_EQ(textField(*r, "title"), std::nullopt);
    EXPECT_EQ(boolOr(*r, "done", true), true);
    EXPECT_EQ(intOr(*r, "count", 4), 4);
    EXPECT_EQ(objectField(*r, "overlay"), nullptr);
    // objectField() gives a null pointer here, which textOr() takes as an object without fields.
    EXPECT_EQ(textOr(objectField(*r, "overlay"), "notes"), "");
    EXPECT_EQ(pathField(*r, {"overlay", "notes"}), nullptr);
  }
}

TEST(RecordsTest, WrongTypesAndNonObjectsReadAsAbsent) {
  // Nothing is converted: the text "3" is no integer and "yes" is no bool.
  Json record = Json::parse(R"({"title":5,"all_day":"yes","dependency_count":"3","items":{}})");
  EXPECT_EQ(textField(record, "title"), std::nullopt);
  EXPECT_EQ(boolField(record, "all_day"), std::nullopt);
  EXPECT_EQ(intField(record, "dependency_count"), std::nullopt);
  EXPECT_EQ(intField(Json::parse(R"({"n":18446744073709551615})"), "n"), std::nullopt) << "beyond int64";
  EXPECT_EQ(arrayField(record, "items"), nullptr);
  EXPECT_EQ(field(Json::array({1, 2}), "x"), nullptr);
  // A default Json is null, which has no fields to look up.
  EXPECT_EQ(field(Json(), "x"), nullptr);
  EXPECT_EQ(recordId(Json("text")), "");
}

TEST(RecordsTest, ReadsPresentFields) {
  Json me = Json::parse(
      R"({"user":{"display_name":"Ada","timezone":"Europe/Paris","quiet_hours":null},"scopes":[]})");
  EXPECT_EQ(textOr(objectField(me, "user"), "timezone"), "Europe/Paris");
  // The pointer is checked first because the next line dereferences it.
  ASSERT_NE(pathField(me, {"user", "display_name"}), nullptr);
  EXPECT_EQ(*pathField(me, {"user", "display_name"}), "Ada");
  EXPECT_EQ(pathField(me, {"user", "quiet_hours"}), nullptr);
  ASSERT_NE(arrayField(me, "scopes"), nullptr);
  Json event = Json::parse(R"({"id":"e1","all_day":false,"dependency_count":2})");
  // This is an optional that holds false, which differs from the nullopt of an absent field.
  EXPECT_EQ(boolField(event, "all_day"), false);
  EXPECT_EQ(intField(event, "dependency_count"), 2);
  EXPECT_EQ(recordId(event), "e1");
}

TEST(RecordsTest, KeepsTheServersFieldOrder) {
  Json record = Json::parse(R"({"z":1,"id":"x","a":{"y":1,"b":2},"unknown_field":[1]})");
  // Sorting the keys would move "a" to the front, both outside and in no other place would it show
  // as clearly.
  EXPECT_EQ(record.dump(), R"({"z":1,"id":"x","a":{"y":1,"b":2},"unknown_field":[1]})");
}

}  // namespace
}  // namespace elvane
