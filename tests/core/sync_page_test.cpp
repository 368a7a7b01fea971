/*
 * Holds the reader of sync pages to a second reading of the same text. The first test checks one
 * ordinary page field by field. The table test reads each page twice, with and without room
 * reserved behind the text, and expects either an exact error message or the changes that
 * keptByTheTree picks from the parsed JSON tree. The last test checks number types, which that
 * comparison cannot fully tell apart.
 */
#include "client/core/sync_page.h"

#include <gtest/gtest.h>

#include <string>

#include "client/core/records.h"

namespace elvane {
namespace {

Result<SyncPage> read(const std::string& text) { return readSyncPage(text); }

// What the page rules keep, worked out on the JSON tree: the reference the
// reader is held to.
std::vector<std::pair<std::string, Json>> keptByTheTree(const Json& body) {
  std::vector<std::pair<std::string, Json>> out;
  // body must have a changes member, because operator[] on a const Json cannot add a missing one.
  // The table test calls this only for pages the reader accepted, and it expects a page without a
  // changes list to be refused.
  for (const Json& change : body["changes"]) {
    if (!change.is_object() || !change.contains("id") || !change["id"].is_string()) continue;
    bool isDelete = change.contains("op") && change["op"] == "delete";
    // A delete is kept on its id alone, any other change needs an object as data: {"id":"d"} is
    // dropped, {"id":"c","op":"delete"} stays.
    if (!isDelete && !(change.contains("data") && change["data"].is_object())) continue;
    // A delete comes out with null even when the page sent data with it, so
    // {"id":"d","op":"delete","data":{"x":1}} gives d and null.
    out.emplace_back(change["id"].get<std::string>(), isDelete ? Json(nullptr) : change["data"]);
  }
  return out;
}

TEST(SyncPageTest, ReadsChangesInOrder) {
  // The last change has no op and gives its data before its id, so the record arrives before the
  // id it is filed under.
  std::string body = R"({
    "changes": [
      {"entity_type": "task", "id": "t1", "op": "upsert", "data": {"id": "t1", "title": "Pack"}},
      {"entity_type": "event", "id": "e1", "op": "delete", "data": null},
      {"entity_type": "reminder", "id": "x1", "op": "replace", "data": {"id": "x1"}},
      {"data": {"id": "n1"}, "id": "n1"}
    ],
    "next_cursor": "c7",
    "has_more": true
  })";
  auto result = read(body);
  ASSERT_TRUE(result) << result.error().message;
  const SyncPage& page = *result;
  EXPECT_EQ(page.nextCursor, "c7");
  EXPECT_TRUE(page.hasMore);
  // Ends the test on a wrong count, since the lines below index changes 0 to 3.
  ASSERT_EQ(page.changes.size(), 4u);
  EXPECT_EQ(page.changes[0].entityType, "task");
  EXPECT_EQ(*page.changes[0].data, (Json{{"id", "t1"}, {"title", "Pack"}}));
  EXPECT_EQ(page.changes[0].data.id(), "t1") << "filed under the change's id";
  EXPECT_TRUE(page.changes[1].isDelete);
  EXPECT_FALSE(page.changes[1].data);
  EXPECT_FALSE(page.changes[2].isDelete) << "any op but delete is an upsert";
  EXPECT_EQ(page.changes[3].entityType, "") << "no entity type files under other";
  EXPECT_EQ(page.changes[3].data.id(), "n1") << "an id after the data";
}

// Edge-case pages: each is read as the JSON tree reads it, and a text a
// strict JSON parser refuses is refused.
TEST(SyncPageTest, EdgeCasePages) {
  struct Case {
    const char* name;
    std::string body;
    const char* error;  // nullptr: the page is read
    // Counts the changes that must be kept, not those sent. It is not looked at when error is set.
    std::size_t changes = 0;
  };
  // Puts the changes into a page; rest holds the members after the list, so a case can place a
  // faulty one there. page("7") gives {"changes":[7],"next_cursor":"c","has_more":false}.
  auto page = [](const std::string& changes, const std::string& rest = R"("next_cursor":"c","has_more":false)") {
    return R"({"changes":[)" + changes + "]," + rest + "}";
  };
  // Both nestings are well-formed JSON, so depth alone decides: 1100 arrays must be refused, 200
  // objects must be read.
  std::string deep = "1";
  for (int i = 0; i < 1100; ++i) deep = "[" + deep + "]";
  std::string fine = "1";
  for (int i = 0; i < 200; ++i) fine = R"({"a":)" + fine + "}";
  // When a name is given twice the last one counts: id a then id b keeps one change under b, id a
  // then null keeps none, and a second changes list replaces the first, giving 2 changes and not
  // 3. In the 64-bit case, big is one above the unsigned maximum and low one below the signed
  // minimum. Both must still be read, while 1e400 is refused.
  const Case cases[] = {
      {"not JSON", "<html>ok</html>", "the server's answer is not valid JSON"},
      {"cut short", R"({"changes":[{"id":"t1")", "the server's answer is not valid JSON"},
      {"not an object", R"([1,2])", "the sync answer is not an object"},
      {"no changes", R"({"next_cursor":"c","has_more":false})", "the sync answer has no changes list"},
      {"changes not a list", R"({"changes":{},"next_cursor":"c"})", "the sync answer has no changes list"},
      {"more without a cursor", R"({"changes":[],"has_more":true})",
       "the sync answer has more pages but no next cursor"},
      {"more with a cursor that is not text", R"({"changes":[],"has_more":true,"next_cursor":5})",
       "the sync answer has more pages but no next cursor"},
      {"last page without a cursor", R"({"changes":[]})", nullptr, 0},
      {"no text id", page(R"({"entity_type":"task","id":7,"data":{}},{"entity_type":"task","data":{}})"), nullptr,
       0},
      {"data not an object",
       page(R"({"id":"a","data":"text"},{"id":"b","data":null},{"id":"c","data":[1]},{"id":"d"},"junk",7)"),
       nullptr, 0},
      {"a delete needs no data", page(R"({"id":"c","op":"delete"},{"id":"d","op":"delete","data":{"x":1}})"),
       nullptr, 2},
      {"a name given twice in the data", page(R"({"id":"a","data":{"x":1,"y":2,"x":3,"z":{"q":1,"q":[2]}}})"),
       nullptr, 1},
      {"an id given twice", page(R"({"id":"a","data":{"v":1},"id":"b"})"), nullptr, 1},
      {"an id given twice, the last not text", page(R"({"id":"a","data":{"v":1},"id":null})"), nullptr, 0},
      {"data given twice, the last not an object", page(R"({"id":"a","data":{"v":1},"data":5})"), nullptr, 0},
      {"changes given twice",
       R"({"changes":[{"id":"a","data":{}}],"next_cursor":"c","changes":[{"id":"b","data":{}},{"id":"c","data":{}}]})",
       nullptr, 2},
      {"numbers beyond 64 bits",
       page(R"({"id":"a","data":{"big":18446744073709551616,"huge":123456789012345678901234567890,)"
            R"("low":-9223372036854775809,"max":18446744073709551615,"min":-9223372036854775808,"e":1.5e300}})"),
       nullptr, 1},
      {"a number too large for a double", page(R"({"id":"a","data":{"n":1e400}})"),
       "the server's answer is not valid JSON"},
      {"deep but fine", page(R"({"id":"a","data":{"deep":)" + fine + "}}"), nullptr, 1},
      {"too deep", page(R"({"id":"a","data":{"deep":)" + deep + "}}"), "the sync answer is nested too deeply"},
      {"invalid UTF-8 in a record", page("{\"id\":\"a\",\"data\":{\"t\":\"caf\xC3\"}}"),
       "the server's answer is not valid JSON"},
      {"invalid UTF-8 in a skipped member", page(R"({"id":"a","data":{}})", "\"x\":\"\xFF\",\"has_more\":false"),
       "the server's answer is not valid JSON"},
      {"a raw control character in a text", page("{\"id\":\"a\",\"data\":{\"t\":\"a\tb\"}}"),
       "the server's answer is not valid JSON"},
      {"a bad literal in a skipped member", page(R"({"id":"a","data":{}})", R"("x":tru,"has_more":false)"),
       "the server's answer is not valid JSON"},
      {"a bad literal deep in a skipped member", page(R"({"id":"a","data":{},"extra":[1,{"y":nul}]})"),
       "the server's answer is not valid JSON"},
      {"a bad literal in a change that is skipped", page(R"({"id":7,"data":{"x":fals}})"),
       "the server's answer is not valid JSON"},
      {"a bad number in a skipped member", page(R"({"id":"a","data":{}})", R"("x":01,"has_more":false)"),
       "the server's answer is not valid JSON"},
      {"a bad escape in a skipped member", page(R"({"id":"a","data":{}})", R"("x":"\q","has_more":false)"),
       "the server's answer is not valid JSON"},
      {"a lone surrogate", page(R"({"id":"a","data":{"t":"\ud800"}})"), "the server's answer is not valid JSON"},
      {"escapes are unescaped", page(R"({"id":"a","data":{"t":"caf\u00e9 \"q\"\n\ud83d\ude00"}})"), nullptr, 1},
      {"something after the page", page(R"({"id":"a","data":{}})") + R"( {"more":1})",
       "the server's answer is not valid JSON"},
      {"a literal after the page", page(R"({"id":"a","data":{}})") + " true", "the server's answer is not valid JSON"},
  };
  for (const Case& c : cases) {
    for (bool padded : {false, true}) {
      std::string body = c.body;
      // reserve raises the capacity and leaves size and content alone, so both rounds must end the
      // same way.
      if (padded) body.reserve(body.size() + kSyncPagePadding);
      auto result = read(body);
      // With exceptions off, text that does not parse gives a discarded value, which is checked
      // below for accepted pages.
      Json tree = Json::parse(c.body, nullptr, /*allow_exceptions=*/false);
      if (c.error != nullptr) {
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
        // A refused page is not compared with the tree, which may well have parsed: [1,2] is valid
        // JSON and breaks only the page rules.
        continue;
      }
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      ASSERT_FALSE(tree.is_discarded()) << c.name << ": the JSON parser refuses it";
      // From here to the end of the loop body, read names the page and hides the helper function.
      const SyncPage& read = *result;
      auto expected = keptByTheTree(tree);
      // Reader and reference are both held to the table's count, so a mistake they share still
      // shows, and the loop can index both lists with i.
      ASSERT_EQ(read.changes.size(), c.changes) << c.name;
      ASSERT_EQ(expected.size(), c.changes) << c.name;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.changes[i].id, expected[i].first) << c.name;
        // Json compares integers and doubles by value, so a number of the wrong kind can pass
        // here.
        EXPECT_EQ(read.changes[i].data.toJson(), expected[i].second) << c.name << " change " << i;
      }
    }
  }
}

TEST(SyncPageTest, NumbersKeepTheirKinds) {
  auto result = read(
      R"({"changes":[{"id":"a","data":{"i":-3,"u":18446744073709551615,"d":2.5,"big":18446744073709551616}}]})");
  ASSERT_TRUE(result);
  RecordValue data = *result->changes.at(0).data;
  EXPECT_EQ(data["i"].type(), ValueType::Integer);
  EXPECT_EQ(data["u"].type(), ValueType::Unsigned);
  EXPECT_EQ(data["d"].type(), ValueType::Double);
  // u is 2^64 - 1, the largest unsigned 64-bit value. big is one more and so has to become a
  // double.
  EXPECT_EQ(data["big"].type(), ValueType::Double);
  EXPECT_EQ(intField(data, "i"), -3);
  // u is above the signed maximum of 2^63 - 1, so intField must give nothing rather than a wrapped
  // number.
  EXPECT_EQ(intField(data, "u"), std::nullopt);
}

}  // namespace
}  // namespace elvane
