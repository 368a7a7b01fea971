// EntityChange: one change record of the change feed, or one change a
// mutation applies to the store.
#pragma once

#include <string>
#include <utility>

#include "client/core/json.h"
#include "client/core/record.h"

namespace elvane {

// One change record of the change feed, or one change a mutation applies.
struct EntityChange {
  std::string entityType;  // the feed's `entity_type`
  std::string id;
  bool isDelete = false;  // `op` "delete"; every other op is an upsert
  Record data;            // the whole record for an upsert (filed under id); none for a delete

  static EntityChange upsert(std::string entityType, std::string id, Record data) {
    return {std::move(entityType), std::move(id), false, std::move(data)};
  }
  // An upsert of a record built from Json.
  static EntityChange upsert(std::string entityType, std::string id, const Json& data) {
    Record record = Record::fromJson(id, data);
    return {std::move(entityType), std::move(id), false, std::move(record)};
  }
  static EntityChange remove(std::string entityType, std::string id) {
    return {std::move(entityType), std::move(id), true, nullptr};
  }
};

}  // namespace elvane
