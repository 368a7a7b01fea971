// Event and task titles for the benches: 20 to 80 characters of everyday
// words, the last one cut where the length falls (so a title may end in a blank).
#pragma once

#include <iterator>
#include <random>
#include <string>

namespace elvane::bench {

inline std::string randomTitle(std::mt19937_64& random) {
  static const char* words[] = {
      "Dentist",   "appointment", "with",  "Dr.",      "Alvarez", "Team",       "standup", "review",
      "quarterly", "budget",      "Pick",  "up",       "kids",    "from",       "school",  "soccer",
      "practice",  "Call",        "the",   "plumber",  "about",   "kitchen",    "sink",    "Flight",
      "to",        "Lisbon",      "Renew", "passport", "Book",    "restaurant", "for",     "anniversary"};
  std::size_t length = 20 + random() % 61;
  std::string out;
  while (out.size() < length) {
    if (!out.empty()) out += ' ';
    out += words[random() % std::size(words)];
  }
  out.resize(length);
  return out;
}

}  // namespace elvane::bench
