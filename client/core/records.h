// Records: the readers the client uses on the server's records, and the
// entity kinds.
//
// A received record is kept whole (every field, also those the client never
// reads, in the server's order) as an immutable Record (record.h) and is
// replaced whole when a newer copy arrives; see RecordMap. Identifiers are text
// compared as text. Answers that are not synced records stay Json.
//
// Every reader exists twice, with the same name and the same rules: for the
// value view of a Record (RecordValue) and for Json. Each treats an absent
// field and a field that is null alike, and a field of the wrong type (or a
// record that is not an object) as absent, so bad data never throws:
//
//   RecordValue task = *record;                             // or const Json& task
//   std::string title = textOr(task, "title");              // "" when absent/null
//   bool done = textOr(task, "status") == "completed";
//   std::optional<std::string> due = textField(task, "deadline");
//   std::string zone = textOr(objectField(me, "user"), "timezone");   // also for a null `user`
//
// For a view, `field`, `pathField`, `objectField` and `arrayField` give an
// absent RecordValue where the Json readers give nullptr; it tests false and
// reads as absent in turn.
//
// Entity kinds name the seven kinds the client mirrors; any other
// `entity_type` is filed under the catch-all kind "other".
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/json.h"
#include "client/core/record.h"

namespace elvane {

enum class EntityKind { Task, Event, Calendar, Dependency, Overlay, Account, TriggerRule, Other };

inline constexpr std::array<EntityKind, 8> kEntityKinds = {
    EntityKind::Task,    EntityKind::Event,   EntityKind::Calendar,    EntityKind::Dependency,
    EntityKind::Overlay, EntityKind::Account, EntityKind::TriggerRule, EntityKind::Other};

// The kind an `entity_type` value names: "task", "event", "calendar",
// "dependency", "overlay", "account", "trigger_rule"; anything else is Other.
EntityKind entityKindOf(std::string_view entityType);

// "task", "event", "calendar", "dependency", "overlay", "account",
// "trigger_rule" or "other".
std::string_view entityKindName(EntityKind kind);

// The member key of record, or nullptr when record is not an object or the
// member is absent or null.
const Json* field(const Json& record, std::string_view key);

// Follows object members one key after another (absent/null at any step gives
// nullptr).
const Json* pathField(const Json& record, std::initializer_list<std::string_view> keys);

// Typed readers: nothing when the field is absent, null or of another type.
std::optional<std::string> textField(const Json& record, std::string_view key);
std::optional<bool> boolField(const Json& record, std::string_view key);
std::optional<std::int64_t> intField(const Json& record, std::string_view key);
const Json* objectField(const Json& record, std::string_view key);
const Json* arrayField(const Json& record, std::string_view key);

// The same with a fallback.
std::string textOr(const Json& record, std::string_view key, std::string_view fallback = {});
std::string textOr(const Json* record, std::string_view key, std::string_view fallback = {});
bool boolOr(const Json& record, std::string_view key, bool fallback);
std::int64_t intOr(const Json& record, std::string_view key, std::int64_t fallback);

// True when the field is present and not null.
inline bool hasField(const Json& record, std::string_view key) { return field(record, key) != nullptr; }

// The record's `id` as text ("" when absent).
inline std::string recordId(const Json& record) { return textOr(record, "id"); }

// The same readers for the value view of a Record.
inline RecordValue field(RecordValue record, std::string_view key) { return record.field(key); }
RecordValue pathField(RecordValue record, std::initializer_list<std::string_view> keys);
std::optional<std::string> textField(RecordValue record, std::string_view key);
std::optional<bool> boolField(RecordValue record, std::string_view key);
std::optional<std::int64_t> intField(RecordValue record, std::string_view key);
RecordValue objectField(RecordValue record, std::string_view key);
RecordValue arrayField(RecordValue record, std::string_view key);
std::string textOr(RecordValue record, std::string_view key, std::string_view fallback = {});
bool boolOr(RecordValue record, std::string_view key, bool fallback);
std::int64_t intOr(RecordValue record, std::string_view key, std::int64_t fallback);
inline bool hasField(RecordValue record, std::string_view key) { return bool(record.field(key)); }
inline std::string recordId(RecordValue record) { return textOr(record, "id"); }

}  // namespace elvane
