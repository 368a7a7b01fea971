// Merging our change to a calendar object with the calendar's own change to it
// since we read it (a Retry after a conflict), property by property:
//
//   std::optional<std::string> merged = mergeObject(base, ours, theirs);
//   // base: the object as we read it; ours: our edit of base; theirs: the calendar's version now
//
//   1. Theirs is where the merge starts: what the calendar holds now stays unless we changed it.
//   2. In each event of the object (the series or single event, and each override by its
//      RECURRENCE-ID) that base, ours and theirs hold, every property we changed from base
//      replaces theirs of the same name (all properties of one name go together: two ATTENDEE
//      lines are one property here). Where both changed the same property, ours wins.
//   3. An event we added (an override not in base) goes in whole, over theirs of the same
//      RECURRENCE-ID if the calendar added one too.
//   4. An event we removed (in base, not in ours) goes from theirs; one the calendar removed
//      stays removed unless we changed it.
// SEQUENCE is the higher of ours and theirs. Nothing when a text is not a calendar object.
#pragma once

#include <optional>
#include <string>

namespace elvane::server {

std::optional<std::string> mergeObject(const std::string& base, const std::string& ours, const std::string& theirs);

}  // namespace elvane::server
