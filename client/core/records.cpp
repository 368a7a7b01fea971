/*
 * Reads typed fields out of records in two parallel families, one for Json and one for
 * RecordValue, and maps entity kinds to and from their names. The Json readers pass through
 * field(), which folds the different forms of absence into nullptr; the typed readers add a type
 * check, and the ones with a fallback build on those. The view readers leave the lookup to
 * RecordValue::field() and test or convert what it returns.
 */
#include "client/core/records.h"

namespace elvane {

namespace {

struct KindName {
  EntityKind kind;
  std::string_view name;
};

// One table serves both directions, so a name and its kind cannot drift apart between the two
// lookups.
constexpr KindName kKindNames[] = {
    {EntityKind::Task, "task"},
    {EntityKind::Event, "event"},
    {EntityKind::Calendar, "calendar"},
    {EntityKind::Dependency, "dependency"},
    {EntityKind::Overlay, "overlay"},
    {EntityKind::Account, "account"},
    {EntityKind::TriggerRule, "trigger_rule"},
    {EntityKind::Other, "other"},
};

}  // namespace

// The match is exact and case-sensitive: "Task" gives Other, as does an empty text.
EntityKind entityKindOf(std::string_view entityType) {
  for (const KindName& k : kKindNames) {
    if (k.kind != EntityKind::Other && k.name == entityType) return k.kind;
  }
  return EntityKind::Other;
}

std::string_view entityKindName(EntityKind kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  // Reached only for a value outside the table, such as an integer cast to EntityKind.
  return "other";
}

const Json* field(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return nullptr;
  // The pointer leads into record itself, so it is good only while that record lives and the
  // member is not removed or replaced.
  return &*it;
}

const Json* pathField(const Json& record, std::initializer_list<std::string_view> keys) {
  // Starting at the record means an empty key list returns the record itself, even when it is
  // null.
  const Json* at = &record;
  for (std::string_view key : keys) {
    at = field(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

std::optional<std::string> textField(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  if (!v || !v->is_string()) return std::nullopt;
  // Returns a copy, so the result may outlive the record.
  return v->get<std::string>();
}

std::optional<bool> boolField(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::int64_t> intField(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  if (!v) return std::nullopt;
  // is_number_integer() holds for unsigned numbers too: look at those first.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // A number too large for the signed result counts as absent instead of wrapping negative:
    // 9223372036854775807 is returned, 9223372036854775808 is not.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Negative integers arrive here. A floating number such as 3.0 passes neither test and reads as
  // absent.
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

const Json* objectField(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  return v && v->is_object() ? v : nullptr;
}

const Json* arrayField(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  return v && v->is_array() ? v : nullptr;
}

// The fallback replaces only a missing or non-text value; a text that is present but empty is
// returned empty.
std::string textOr(const Json& record, std::string_view key, std::string_view fallback) {
  std::optional<std::string> v = textField(record, key);
  return v ? std::move(*v) : std::string(fallback);
}

std::string textOr(const Json* record, std::string_view key, std::string_view fallback) {
  if (!record) return std::string(fallback);
  return textOr(*record, key, fallback);
}

bool boolOr(const Json& record, std::string_view key, bool fallback) {
  // A stored false stays false even when the fallback is true.
  return boolField(record, key).value_or(fallback);
}

std::int64_t intOr(const Json& record, std::string_view key, std::int64_t fallback) {
  return intField(record, key).value_or(fallback);
}

RecordValue pathField(RecordValue record, std::initializer_list<std::string_view> keys) {
  // No early exit is needed, since an absent view yields another absent view at each further key.
  for (std::string_view key : keys) record = record.field(key);
  return record;
}

std::optional<std::string> textField(RecordValue record, std::string_view key) {
  RecordValue v = record.field(key);
  if (!v.isText()) return std::nullopt;
  // text() is copied into a string here, so the caller does not depend on the record's storage.
  return std::string(v.text());
}

std::optional<bool> boolField(RecordValue record, std::string_view key) { return record.field(key).boolean(); }

std::optional<std::int64_t> intField(RecordValue record, std::string_view key) {
  return record.field(key).integer();
}

RecordValue objectField(RecordValue record, std::string_view key) {
  RecordValue v = record.field(key);
  return v.isObject() ? v : RecordValue();
}

RecordValue arrayField(RecordValue record, std::string_view key) {
  RecordValue v = record.field(key);
  return v.isArray() ? v : RecordValue();
}

std::string textOr(RecordValue record, std::string_view key, std::string_view fallback) {
  RecordValue v = record.field(key);
  // The choice is made between two views, so only the chosen text is copied.
  return std::string(v.isText() ? v.text() : fallback);
}

bool boolOr(RecordValue record, std::string_view key, bool fallback) {
  return record.field(key).boolean().value_or(fallback);
}

std::int64_t intOr(RecordValue record, std::string_view key, std::int64_t fallback) {
  // A stored 0 is a value and wins over the fallback.
  return record.field(key).integer().value_or(fallback);
}

}  // namespace elvane
