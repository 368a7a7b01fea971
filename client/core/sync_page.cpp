#include "client/core/sync_page.h"

#include <simdjson.h>

#include <algorithm>
#include <utility>

#include "client/core/http_client.h"
#include "client/core/record_builder.h"

namespace elvane {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

static_assert(kSyncPagePadding >= simdjson::SIMDJSON_PADDING);
static_assert(kBodyPadding >= kSyncPagePadding, "answers from HttpClient are read where they are");

constexpr const char* kNotJson = "the server's answer is not valid JSON";

// Containers nest at most this deep (the page, its list and a change take
// three levels); deeper text is refused before the parser's own bound.
constexpr int kMaxDepth = 1000;

// A number as the JSON tree would hold it: a signed or unsigned integer when
// it fits 64 bits, else a double.
error_code walkNumber(od::value value, RecordBuilder* builder, RecordBuilder::Name name) {
  od::number_type type;
  if (error_code e = value.get_number_type().get(type)) return e;
  if (type == od::number_type::signed_integer) {
    std::int64_t number;
    if (value.get_int64().get(number) == SUCCESS) {
      if (builder) builder->integer(name, number);
      return SUCCESS;
    }
  } else if (type == od::number_type::unsigned_integer) {
    std::uint64_t number;
    if (value.get_uint64().get(number) == SUCCESS) {
      if (builder) builder->unsignedInteger(name, number);
      return SUCCESS;
    }
  }
  double number;
  if (error_code e = value.get_double().get(number)) return e;
  if (builder) builder->floating(name, number);
  return SUCCESS;
}

// Walks one value, and everything inside it, checking all of it as a strict
// parser would. With a builder the value is added to the record being built
// under name; without one it is only checked (a member the page does not keep).
error_code walk(od::value value, int depth, RecordBuilder* builder, RecordBuilder::Name name = {}) {
  if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
  od::json_type type;
  if (error_code e = value.type().get(type)) return e;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (error_code e = value.get_object().get(object)) return e;
      std::size_t mark = builder ? builder->open(name) : 0;
      for (auto member : object) {
        std::string_view key;
        od::value inner;
        if (error_code e = member.unescaped_key().get(key)) return e;
        if (error_code e = member.value().get(inner)) return e;
        if (error_code e = walk(inner, depth + 1, builder, RecordBuilder::member(key))) return e;
      }
      if (builder) builder->close(mark, ValueType::Object);
      return SUCCESS;
    }
    case od::json_type::array: {
      od::array array;
      if (error_code e = value.get_array().get(array)) return e;
      std::size_t mark = builder ? builder->open(name) : 0;
      for (auto item : array) {
        od::value inner;
        if (error_code e = item.get(inner)) return e;
        if (error_code e = walk(inner, depth + 1, builder)) return e;
      }
      if (builder) builder->close(mark, ValueType::Array);
      return SUCCESS;
    }
    case od::json_type::string: {
      std::string_view text;
      if (error_code e = value.get_string().get(text)) return e;
      if (builder) builder->text(name, text);
      return SUCCESS;
    }
    case od::json_type::number:
      return walkNumber(value, builder, name);
    case od::json_type::boolean: {
      bool flag;
      if (error_code e = value.get_bool().get(flag)) return e;
      if (builder) builder->boolean(name, flag);
      return SUCCESS;
    }
    case od::json_type::null: {
      bool isNull = false;
      if (error_code e = value.is_null().get(isNull)) return e;
      if (!isNull) return simdjson::N_ATOM_ERROR;
      if (builder) builder->null(name);
      return SUCCESS;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

// Checks a value that is not kept.
error_code skip(od::value value, int depth) { return walk(value, depth, nullptr); }

// The text of a string value into out; any other value is checked, and out is none.
error_code readText(od::value value, int depth, std::optional<std::string>& out) {
  out.reset();
  od::json_type type;
  if (error_code e = value.type().get(type)) return e;
  if (type != od::json_type::string) return skip(value, depth);
  std::string_view text;
  if (error_code e = value.get_string().get(text)) return e;
  out.emplace(text);
  return SUCCESS;
}

// One change record: appended to out when it can be filed, else skipped.
error_code readChange(RecordBuilder& builder, od::value value, std::vector<EntityChange>& out) {
  od::json_type type;
  if (error_code e = value.type().get(type)) return e;
  if (type != od::json_type::object) return skip(value, 2);
  od::object object;
  if (error_code e = value.get_object().get(object)) return e;

  std::optional<std::string> id;
  std::optional<std::string> entityType;
  std::optional<std::string> op;
  bool dataIsObject = false;
  for (auto member : object) {
    std::string_view key;
    od::value inner;
    if (error_code e = member.unescaped_key().get(key)) return e;
    if (error_code e = member.value().get(inner)) return e;
    if (key == "id") {
      if (error_code e = readText(inner, 3, id)) return e;
    } else if (key == "entity_type") {
      if (error_code e = readText(inner, 3, entityType)) return e;
    } else if (key == "op") {
      if (error_code e = readText(inner, 3, op)) return e;
    } else if (key == "data") {
      if (error_code e = inner.type().get(type)) return e;
      dataIsObject = type == od::json_type::object;
      if (!dataIsObject) {
        if (error_code e = skip(inner, 3)) return e;
        continue;
      }
      builder.begin(id ? std::string_view(*id) : std::string_view());
      if (error_code e = walk(inner, 3, &builder)) return e;
    } else if (error_code e = skip(inner, 3)) {
      return e;
    }
  }

  if (!id) return SUCCESS;
  EntityChange change;
  change.entityType = entityType.value_or("");
  change.id = std::move(*id);
  change.isDelete = op == "delete";
  if (!change.isDelete) {
    if (!dataIsObject) return SUCCESS;
    change.data = builder.finish(change.id);
  }
  out.push_back(std::move(change));
  return SUCCESS;
}

struct PageReader {
  od::parser parser;
  RecordBuilder builder;
  // The changes of the last page read: a feed sends pages of much the same
  // size, so the next page's list is given that room at once instead of
  // growing to it.
  std::size_t lastChanges = 0;
};

// The most room a list is given ahead of its changes.
constexpr std::size_t kMaxChangesAhead = 1000;

Unexpected failure(error_code e) {
  if (e == simdjson::DEPTH_ERROR) return fail("too-deep", "the sync answer is nested too deeply");
  return fail("not-json", kNotJson);
}

Result<SyncPage> readPage(PageReader& reader, simdjson::padded_string_view text) {
  od::document document;
  if (error_code e = reader.parser.iterate(text).get(document)) return failure(e);
  od::json_type type;
  if (error_code e = document.type().get(type)) return failure(e);
  if (type != od::json_type::object) return fail("not-an-object", "the sync answer is not an object");
  od::object body;
  if (error_code e = document.get_object().get(body)) return failure(e);

  SyncPage page;
  bool changesIsList = false;
  for (auto member : body) {
    std::string_view key;
    od::value value;
    if (error_code e = member.unescaped_key().get(key)) return failure(e);
    if (error_code e = member.value().get(value)) return failure(e);
    if (key == "changes") {
      page.changes.clear();
      if (error_code e = value.type().get(type)) return failure(e);
      changesIsList = type == od::json_type::array;
      if (!changesIsList) {
        if (error_code e = skip(value, 1)) return failure(e);
        continue;
      }
      od::array changes;
      if (error_code e = value.get_array().get(changes)) return failure(e);
      page.changes.reserve(std::min(reader.lastChanges, kMaxChangesAhead));
      for (auto item : changes) {
        od::value change;
        if (error_code e = item.get(change)) return failure(e);
        if (error_code e = readChange(reader.builder, change, page.changes)) return failure(e);
      }
    } else if (key == "next_cursor") {
      if (error_code e = readText(value, 1, page.nextCursor)) return failure(e);
    } else if (key == "has_more") {
      if (error_code e = value.type().get(type)) return failure(e);
      page.hasMore = false;
      if (type != od::json_type::boolean) {
        if (error_code e = skip(value, 1)) return failure(e);
        continue;
      }
      if (error_code e = value.get_bool().get(page.hasMore)) return failure(e);
    } else if (error_code e = skip(value, 1)) {
      return failure(e);
    }
  }
  // Nothing may follow the page's object.
  const char* rest = nullptr;
  if (document.current_location().get(rest) == SUCCESS) return fail("not-json", kNotJson);

  if (!changesIsList) return fail("no-changes", "the sync answer has no changes list");
  reader.lastChanges = page.changes.size();
  if (page.hasMore && !page.nextCursor) return fail("no-next-cursor", "the sync answer has more pages but no next cursor");
  return page;
}

}  // namespace

Result<SyncPage> readSyncPage(const std::string& body) {
  thread_local PageReader reader;
  if (body.capacity() - body.size() >= kSyncPagePadding)
    return readPage(reader, simdjson::padded_string_view(body.data(), body.size(), body.capacity()));
  simdjson::padded_string copy(body);
  return readPage(reader, copy);
}

}  // namespace elvane
