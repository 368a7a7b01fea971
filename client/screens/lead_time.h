// Lead times in words: how long before its event a task falls due.
//
//   formatLeadTime("P14D");     // "14 days"
//   formatLeadTime("PT1H30M");  // "1 hour 30 minutes"
//   formatLeadTime("P0D");      // "at the time"
//   formatLeadTime("PT45S");    // "PT45S" (seconds are not part of the form: the text as it is)
#pragma once

#include <string>
#include <string_view>

namespace elvane::screens {

// An ISO 8601 duration of years, months, weeks, days, hours and minutes
// ("P", digits with Y, M, W, D in that order, optionally "T" with digits H and
// digits M) in words; parts of 0 are left out, none left is "at the time".
// Any other text comes back unchanged.
std::string formatLeadTime(std::string_view duration);

}  // namespace elvane::screens
