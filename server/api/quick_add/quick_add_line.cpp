/*
 * Writes an amount as duration text, skipping units that are zero.
 */
#include "server/api/quick_add/quick_add_line.h"

namespace elvane::server {

std::string isoDuration(const QuickAddAmount& amount) {
  std::string date, time;
  auto put = [](std::string& out, long long n, char unit) {
    if (n != 0) out += std::to_string(n) + unit;
  };
  put(date, amount.years, 'Y');
  put(date, amount.months, 'M');
  put(date, amount.weeks, 'W');
  put(date, amount.days, 'D');
  put(time, amount.hours, 'H');
  put(time, amount.minutes, 'M');
  if (date.empty() && time.empty()) return "P0D";
  // The T tells minutes from months, which share the letter M: 2 months and 5 minutes give
  // "P2MT5M".
  return "P" + date + (time.empty() ? "" : "T" + time);
}

}  // namespace elvane::server
