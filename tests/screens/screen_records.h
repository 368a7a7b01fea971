// Records and row texts for the screens' tests.
//
//   RecordMap calendars = mapOf({recordWithId("c1", {{"name", "Home"}})});
//   EXPECT_EQ(partsOf(row), (std::vector<std::string>{"Home", "Delete"}));
#pragma once

#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/record.h"
#include "client/core/record_map.h"
#include "client/core/records.h"
#include "tests/support/test_page.h"

namespace elvane::screens::testing {

// A record of these fields with this id.
inline Record recordWithId(const std::string& id, Json fields) {
  fields["id"] = id;
  return Record::fromJson(fields);
}

// The records under their ids, in the given order.
inline RecordMap mapOf(const std::vector<Record>& records) {
  RecordMap map;
  for (const Record& r : records) map.put(recordId(*r), r);
  return map;
}

// The texts of an element's children: the parts of a row as its flex layout sets them apart.
inline std::vector<std::string> partsOf(const ui::DomNode* row) {
  std::vector<std::string> parts;
  for (const auto& child : row->children) parts.push_back(child->textContent());
  return parts;
}

}  // namespace elvane::screens::testing
