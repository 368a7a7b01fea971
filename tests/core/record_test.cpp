/*
 * Checks that a record, a shared block built from Json, reads back as the Json it came from. Field
 * readers work on a view of the record and must agree with the same readers on Json, and absent
 * values pass through a chain of readers without checks. Other tests build records by hand through
 * the builder, compare them by block and by content, and file them under other ids. The last tests
 * cover the key table, which numbers member names for the builder up to a bound; names beyond it
 * are written out in the record itself.
 */
#include "client/core/record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/core/key_table.h"
#include "client/core/record_builder.h"
#include "client/core/records.h"

namespace elvane {
namespace {

// Every reader on a record's view gives what its twin gives on the same Json.
TEST(RecordTest, ReadersAgreeWithTheirJsonTwins) {
  struct Case {
    const char* name;
    const char* document;
    const char* key;
  };
  const Case cases[] = {
      {"text", R"({"title":"Pack"})", "title"},
      {"absent", R"({"id":"t1"})", "title"},
      {"null", R"({"title":null})", "title"},
      {"number as text", R"({"title":5})", "title"},
      {"bool", R"({"all_day":false})", "all_day"},
      {"text as bool", R"({"all_day":"yes"})", "all_day"},
      {"integer", R"({"n":-2})", "n"},
      {"unsigned within range", R"({"n":9223372036854775807})", "n"},
      {"unsigned beyond int64", R"({"n":18446744073709551615})", "n"},
      {"double as integer", R"({"n":2.0})", "n"},
      {"text as integer", R"({"n":"3"})", "n"},
      {"object", R"({"user":{"timezone":"Europe/Paris"}})", "user"},
      {"null object", R"({"user":null})", "user"},
      {"array", R"({"items":[1,"a",null]})", "items"},
      {"object is not an array", R"({"items":{}})", "items"},
      {"not an object", R"([1,2])", "x"},
      {"a string record", R"("text")", "id"},
      {"null record", R"(null)", "id"},
      {"the id", R"({"id":"e1"})", "id"},
      {"the id as a number", R"({"id":7})", "id"},
  };
  for (const Case& c : cases) {
    Json json = Json::parse(c.document);
    Record record = Record::fromJson(json);
    RecordValue view = *record;
    EXPECT_EQ(textField(view, c.key), textField(json, c.key)) << c.name;
    EXPECT_EQ(textOr(view, c.key, "-"), textOr(json, c.key, "-")) << c.name;
    EXPECT_EQ(boolField(view, c.key), boolField(json, c.key)) << c.name;
    EXPECT_EQ(intField(view, c.key), intField(json, c.key)) << c.name;
    EXPECT_EQ(intOr(view, c.key, 4), intOr(json, c.key, 4)) << c.name;
    EXPECT_EQ(hasField(view, c.key), hasField(json, c.key)) << c.name;
    // The Json readers return a pointer and the view readers a view that may be absent, so only
    // presence is compared here.
    EXPECT_EQ(bool(objectField(view, c.key)), objectField(json, c.key) != nullptr) << c.name;
    EXPECT_EQ(bool(arrayField(view, c.key)), arrayField(json, c.key) != nullptr) << c.name;
    EXPECT_EQ(recordId(view), recordId(json)) << c.name;
    // The pointer is null both for a missing member and for a null one, and the view must compare
    // equal to a Json null in either case.
    const Json* present = field(json, c.key);
    EXPECT_EQ(field(view, c.key), present ? *present : Json(nullptr)) << c.name;
    // The whole document must survive, also when it is an array, a bare text or null rather than
    // an object.
    EXPECT_EQ(view.toJson(), json) << c.name;
  }
}

TEST(RecordTest, AbsentViewsChainWithoutChecks) {
  Record record = Record::fromJson(Json::parse(R"({"user":{"quiet_hours":null,"name":"Ada"}})"));
  EXPECT_EQ(textOr(objectField(*record, "user"), "name"), "Ada");
  EXPECT_EQ(textOr(objectField(*record, "nobody"), "name", "?"), "?");
  // A null at the end of a path reads as absent. In the next line the path goes on past a text,
  // which is absent too and no error.
  EXPECT_FALSE(pathField(*record, {"user", "quiet_hours"}));
  EXPECT_FALSE(pathField(*record, {"user", "name", "deeper"}));
  EXPECT_EQ(pathField(*record, {"user", "name"}).text(), "Ada");

  // A default record has no block, yet it can be dereferenced: its view is absent and the readers
  // fall back to their defaults.
  Record none;
  EXPECT_FALSE(*none);
  EXPECT_EQ(textOr(*none, "title", "—"), "—");
  EXPECT_EQ(none.id(), "");
  EXPECT_TRUE(none.toJson().is_null());
}

TEST(RecordTest, KeepsOrderKindsAndTextAsTheyCame) {
  const char* text =
      R"({"z":1,"id":"x","neg":-5,"big":18446744073709551615,"pi":3.25,"t":"caf\u00e9 \"quoted\"\n",)"
      R"("a":{"y":[1,[2,3],{}],"b":null},"empty":[],"yes":true,"no":false})";
  Json json = Json::parse(text);
  Record record = Record::fromJson(json);
  // Comparing the dumped text covers member order and the way numbers are written, not just the
  // values.
  EXPECT_EQ(record.toJson().dump(), json.dump());
  EXPECT_EQ(record.id(), "x");

  RecordValue view = *record;
  EXPECT_EQ(view["neg"].type(), ValueType::Integer);
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, hence a kind of its
  // own.
  EXPECT_EQ(view["big"].type(), ValueType::Unsigned);
  EXPECT_EQ(view["pi"].type(), ValueType::Double);
  EXPECT_EQ(view["pi"].number(), 3.25);
  // A double is not rounded: 3.25 gives no integer, while the integer -5 can be read as a double.
  EXPECT_EQ(view["pi"].integer(), std::nullopt);
  EXPECT_EQ(view["neg"].number(), -5.0);
  EXPECT_EQ(view["t"].text(), "caf\xC3\xA9 \"quoted\"\n");
  EXPECT_EQ(view["yes"].boolean(), true);
  EXPECT_EQ(view["a"]["y"].size(), 3u);
  EXPECT_EQ(view["a"]["y"].at(1).at(0).integer(), 2);
  // The array has three elements, so index 3 is just past the end and gives an absent view.
  EXPECT_FALSE(view["a"]["y"].at(3));
  EXPECT_TRUE(view["empty"].isArray());
  EXPECT_TRUE(view["empty"].empty());

  std::string names;
  for (RecordValue member : view) names += std::string(member.key()) + ",";
  EXPECT_EQ(names, "z,id,neg,big,pi,t,a,empty,yes,no,");
  EXPECT_EQ(view["a"]["b"].key(), "") << "a null member reads as absent";
  EXPECT_TRUE(view["a"].at(1).isNull()) << "but iterating shows it";
  EXPECT_EQ(view["a"].at(1).key(), "b");
}

TEST(RecordTest, ANameGivenTwiceKeepsItsFirstPlaceAndLastValue) {
  RecordBuilder builder;
  builder.begin();
  // A container gets its type only on close(), which also takes the value that open() returned. An
  // empty key serves for the root and for array elements, which have no name.
  std::size_t root = builder.open({});
  builder.integer(RecordBuilder::member("a"), 1);
  builder.text(RecordBuilder::member("b"), "two");
  // The array takes over the place of the earlier integer 1. Later "b" turns from "two" into true
  // in the same way, so five members written leave three.
  std::size_t inner = builder.open(RecordBuilder::member("a"));
  builder.integer({}, 9);
  builder.close(inner, ValueType::Array);
  builder.null(RecordBuilder::member("c"));
  builder.boolean(RecordBuilder::member("b"), true);
  builder.close(root, ValueType::Object);
  Record record = builder.finish("r");
  EXPECT_EQ(record.toJson().dump(), R"({"a":[9],"b":true,"c":null})");
  EXPECT_EQ(record->size(), 3u);
}

// The same answer read twice gives blocks of the same content; any change of
// a value, a name or the id, and another order of the members, does not.
TEST(RecordTest, SameContentIsTheSameValuesWrittenAlike) {
  const Json event = Json::parse(R"({"id":"e1","title":"Dentist","start_at":"2025-03-10T09:00:00Z",
                                     "all_day":false,"dependency_count":2,"overlay":{"notes":"x"}})");
  // Changes one value in a copy of the event. An existing key keeps its place, so the order stays
  // the same and only that value can make the contents differ.
  auto with = [&](const char* key, Json value) {
    Json changed = event;
    changed[key] = std::move(value);
    return Record::fromJson(changed);
  };
  const Record record = Record::fromJson(event);
  struct Case {
    const char* name;
    Record other;
    bool same;
  } cases[] = {
      {"the very same block", record, true},
      {"read again", Record::fromJson(event), true},
      {"another title", with("title", "Doctor"), false},
      {"a title one letter longer", with("title", "Dentists"), false},
      {"another count", with("dependency_count", 3), false},
      {"true for false", with("all_day", true), false},
      {"a nested value changed", with("overlay", Json{{"notes", "y"}}), false},
      {"a member more", with("location", "Room 4"), false},
      {"filed under another id", record.withId("e2"), false},
      {"the members in another order",
       Record::fromJson(Json::parse(R"({"title":"Dentist","id":"e1","start_at":"2025-03-10T09:00:00Z",
                                        "all_day":false,"dependency_count":2,"overlay":{"notes":"x"}})")),
       false},
      {"a null record", Record(), false},
  };
  for (const Case& c : cases) {
    // Asked both ways round, since the answer must not depend on which record is the longer or the
    // null one.
    EXPECT_EQ(record.sameContent(c.other), c.same) << c.name;
    EXPECT_EQ(c.other.sameContent(record), c.same) << c.name;
  }
  EXPECT_TRUE(Record().sameContent(Record()));
}

TEST(RecordTest, CopiesShareOneBlockAndWithIdRefiles) {
  Record a = Record::fromJson(Json{{"id", "t1"}, {"title", "Pack"}});
  Record b = a;
  EXPECT_TRUE(a == b);
  // Equality of records asks for the same block. Use sameContent() to compare values.
  EXPECT_FALSE(a == Record::fromJson(Json{{"id", "t1"}, {"title", "Pack"}})) << "equal values, other blocks";

  Record moved = a.withId("a much longer id than before");
  // Filing a record under the id it already has gives back the same block instead of a new one.
  EXPECT_TRUE(a.withId("t1") == a);
  EXPECT_EQ(moved.id(), "a much longer id than before");
  // The id a record is filed under is separate from its "id" member: moved still has "t1" in its
  // Json.
  EXPECT_EQ(moved.toJson(), a.toJson());
  EXPECT_EQ(a.id(), "t1");
  EXPECT_EQ(Record::fromJson("other", Json{{"id", "t1"}}).id(), "other");
}

// A thread remembers the names it found last; what it remembers of one table
// never answers for another, also one made where an old one was.
TEST(KeyTableTest, EachTableKeepsItsOwnNumbers) {
  KeyTable first;
  KeyTable second;
  // Numbers count up from 0 in the order names arrive. "title" is 0 in one table and 1 in the
  // other, so an answer remembered from the wrong table would show.
  ASSERT_EQ(first.intern("title"), 0);
  ASSERT_EQ(second.intern("status"), 0);
  ASSERT_EQ(second.intern("title"), 1);
  // After the first round the names were looked up just before, so later rounds can be answered
  // from what the thread remembers.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(first.find("title"), 0) << round;
    EXPECT_EQ(second.find("title"), 1) << round;
    EXPECT_EQ(first.find("status"), std::nullopt) << round;
  }
  for (int i = 0; i < 3; ++i) {
    // Each table is freed at the end of its pass, so the next may land at the same address. It
    // must still not know "title", which the first one held.
    auto table = std::make_unique<KeyTable>();
    EXPECT_EQ(table->find("title"), std::nullopt) << "a new table, try " << i;
    EXPECT_EQ(table->intern(i == 0 ? "title" : "other"), 0);
  }
  // More names than the remembered few: every one still has its own number.
  KeyTable many;
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(many.intern("name" + std::to_string(i)), i);
  for (int i = 1999; i >= 0; --i) ASSERT_EQ(many.find("name" + std::to_string(i)), i);
}

TEST(KeyTableTest, NamesItCannotHoldAreSpelledOutInTheRecord) {
  // There is room for two names, while the document below has five, so at least three must be
  // spelled out in the record.
  KeyTable keys(2);
  RecordBuilder builder(keys);
  // One character over the limit, so this name is refused for its length alone.
  std::string longName(KeyTable::kMaxKeyLength + 1, 'n');
  Json json = Json::parse(R"({"a":1,"b":{"c":"three","d":[true]}})");
  json[longName] = "long";
  Record record = builder.build("r", json);

  EXPECT_EQ(keys.size(), 2u) << "the table stops at its bound";
  EXPECT_EQ(keys.intern("c"), std::nullopt);
  EXPECT_EQ(keys.intern("a"), keys.find("a")) << "names it holds keep their number";
  EXPECT_EQ(record.toJson(), json);
  EXPECT_EQ(textOr(objectField(*record, "b"), "c"), "three");
  EXPECT_EQ(arrayField(objectField(*record, "b"), "d").size(), 1u);
  EXPECT_EQ(textOr(*record, longName), "long");
  EXPECT_FALSE(field(*record, "c")) << "a spelled name belongs to its own object";
  // Refiling must carry the spelled names along, as they have no number to be found by.
  EXPECT_EQ(record.withId("another").toJson(), json);

  // A spelled name given twice is still one member.
  builder.begin();
  // The table is full by now, so "e" and "f" are both spelled out. The second "e" must be matched
  // by its text, and its 3 replaces the 1 in first place.
  std::size_t root = builder.open({});
  builder.integer(RecordBuilder::member("e"), 1);
  builder.integer(RecordBuilder::member("f"), 2);
  builder.integer(RecordBuilder::member("e"), 3);
  builder.close(root, ValueType::Object);
  EXPECT_EQ(builder.finish("s").toJson().dump(), R"({"e":3,"f":2})");
}

}  // namespace
}  // namespace elvane
