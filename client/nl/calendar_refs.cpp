/*
 * Matches written names to calendars in two passes, equality first and then prefix, and sorts the
 * outcomes into resolved, unresolved and ambiguous. Both resolving functions share one matcher,
 * which takes the normalised calendar names as a list parallel to the calendars, so entry i of one
 * belongs to entry i of the other. The collected result also has a JSON form.
 */
#include "client/nl/calendar_refs.h"

#include <algorithm>

#include "client/nl/vocabulary.h"

namespace elvane::nl {

Json toJson(const CalendarRefs& refs) {
  Json ambiguous = Json::array();
  for (const auto& a : refs.ambiguous)
    ambiguous.push_back(Json{{"name", a.name}, {"candidates", a.candidates}});
  return Json{{"names", refs.names},
              {"ids", refs.ids},
              {"unresolved", refs.unresolved},
              {"ambiguous", std::move(ambiguous)}};
}

namespace {

// Resolution against calendar names normalised once.
CalendarResolution resolveNormalised(const std::string& name, const std::vector<CalendarCandidate>& calendars,
                                     const std::vector<std::string>& normalised) {
  std::string wanted = normalizeName(name);
  // Every string starts with the empty one, so without this check a blank name would match all
  // calendars by prefix.
  if (wanted.empty()) return {{}, "none"};

  CalendarResolution exact{{}, "exact"};
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    if (normalised[i] == wanted) exact.ids.push_back(calendars[i].id);
  }
  if (!exact.ids.empty()) return exact;

  CalendarResolution prefix{{}, "prefix"};
  for (std::size_t i = 0; i < calendars.size(); ++i) {
    if (normalised[i].starts_with(wanted)) prefix.ids.push_back(calendars[i].id);
  }
  if (!prefix.ids.empty()) return prefix;
  return {{}, "none"};
}

std::vector<std::string> normalisedNames(const std::vector<CalendarCandidate>& calendars) {
  std::vector<std::string> normalised;
  normalised.reserve(calendars.size());
  for (const auto& c : calendars) normalised.push_back(normalizeName(c.name));
  return normalised;
}

}  // namespace

CalendarResolution resolveCalendarName(const std::string& name,
                                       const std::vector<CalendarCandidate>& calendars) {
  return resolveNormalised(name, calendars, normalisedNames(calendars));
}

CalendarRefs resolveCalendarNames(const std::vector<std::string>& names,
                                  const std::vector<CalendarCandidate>& calendars) {
  CalendarRefs refs;
  refs.names = names;
  // Normalised once for the whole list of names rather than again for each name.
  const std::vector<std::string> normalised = normalisedNames(calendars);
  for (const auto& name : names) {
    CalendarResolution r = resolveNormalised(name, calendars, normalised);
    if (r.how == "none") {
      refs.unresolved.push_back(name);
      continue;
    }
    // Exact matches can land here too, when two calendars have names that are equal after
    // normalising.
    if (r.ids.size() >= 2) {
      refs.ambiguous.push_back({name, r.ids});
      continue;
    }
    // A result other than "none" holds at least one id, so front() exists. Names such as "fam" and
    // "family" can lead to the same calendar, whose id is kept once, at its first place.
    if (std::find(refs.ids.begin(), refs.ids.end(), r.ids.front()) == refs.ids.end())
      refs.ids.push_back(r.ids.front());
  }
  return refs;
}

}  // namespace elvane::nl
