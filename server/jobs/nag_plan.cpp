#include "server/jobs/nag_plan.h"

#include <algorithm>

#include "server/jobs/user_clock.h"

namespace elvane::server {
namespace {

constexpr int kDueDateMinute = 9 * 60;

int minuteOf(const CivilDateTime& t) { return t.hour * 60 + t.minute; }

bool inside(const QuietHours& quiet, int minute) {
  if (quiet.start < quiet.end) return minute >= quiet.start && minute < quiet.end;
  if (quiet.start > quiet.end) return minute >= quiet.start || minute < quiet.end;
  return false;
}

Millis outsideQuietHours(Millis at, const std::optional<QuietHours>& quiet, const UserClock& clock) {
  if (!quiet) return at;
  CivilDateTime local = clock.local(at);
  int minute = minuteOf(local);
  if (!inside(*quiet, minute)) return at;
  // Spanning midnight and begun before it: they end tomorrow.
  bool endsTomorrow = quiet->start > quiet->end && minute >= quiet->start;
  return clock.at(endsTomorrow ? addDays(local.date(), 1) : local.date(), quiet->end);
}

struct Slot {
  std::int64_t index = 0;
  Millis at = 0;
};

// Steps 3 to 5 of planning over slots numbered from first on: slotAt(k) is the
// instant of slot k, or nothing when there is no slot k.
template <typename SlotAt>
std::optional<Slot> pickSlot(std::int64_t first, const SlotAt& slotAt, Millis now) {
  Slot slot{first, 0};
  std::optional<Millis> at = slotAt(slot.index);
  // 3. Stale slots are skipped.
  while (at && *at < now - kStaleAfter) at = slotAt(++slot.index);
  if (!at) return std::nullopt;
  slot.at = *at;
  // 4. Of the late ones, the latest.
  while (slot.at <= now) {
    std::optional<Millis> later = slotAt(slot.index + 1);
    if (!later || *later > now) break;
    ++slot.index;
    slot.at = *later;
  }
  // 5.
  return slot;
}

// The first slot worth trying when slots fall once a local day from `from` on:
// every slot two days before the stale line is stale too (quiet hours move a
// slot by less than a day), so they need not be looked at one by one.
std::int64_t firstWorthTrying(const CivilDate& from, std::int64_t first, Millis now, const UserClock& clock) {
  std::int64_t staleDays = daysFromCivil(clock.local(now - kStaleAfter).date()) - daysFromCivil(from) - 2;
  return std::max(first, staleDays);
}

}  // namespace

NagPreset nagPresetNamed(const std::string& name) {
  if (name == "daily-until-done") return NagPreset::DailyUntilDone;
  if (name == "off") return NagPreset::Off;
  return NagPreset::Default;
}

std::optional<int> minutesOfDay(const std::string& text) {
  if (!isTimeOfDay(text)) return std::nullopt;
  return (text[0] - '0') * 600 + (text[1] - '0') * 60 + (text[3] - '0') * 10 + (text[4] - '0');
}

std::optional<Millis> nagDueInstant(const NagSubject& task, const std::string& zone) {
  if (!task.dueDate) return task.deadline;
  Millis morning = UserClock(zone).at(*task.dueDate, kDueDateMinute);
  return task.deadline ? std::min(*task.deadline, morning) : morning;
}

Millis outsideQuietHours(Millis at, const NagSettings& settings) {
  return outsideQuietHours(at, settings.quietHours, UserClock(settings.zone));
}

std::optional<PlannedPing> planNextPing(const NagSubject& task, const NagSettings& settings,
                                        const std::optional<SentPing>& lastSent, Millis now) {
  // 1.
  if (!task.open || task.preset == NagPreset::Off) return std::nullopt;
  std::optional<Millis> due = nagDueInstant(task, settings.zone);
  if (!due) return std::nullopt;
  UserClock clock(settings.zone);

  // 2.
  std::int64_t first = lastSent && lastSent->due == *due ? lastSent->slot + 1 : 0;

  std::optional<Slot> slot;
  if (task.preset == NagPreset::Default) {
    auto slotAt = [&](std::int64_t k) -> std::optional<Millis> {
      if (k > 1) return std::nullopt;
      return outsideQuietHours(*due + k * kMillisPerDay, settings.quietHours, clock);
    };
    slot = pickSlot(first, slotAt, now);
  } else {
    CivilDateTime dueLocal = clock.local(*due);
    int minute = minuteOf(dueLocal);
    Millis withinMinute = *due - floorDiv(*due, kMillisPerMinute) * kMillisPerMinute;
    auto slotAt = [&](std::int64_t k) -> std::optional<Millis> {
      Millis nominal = k == 0 ? *due
                              : clock.at(addDays(dueLocal.date(), static_cast<int>(k)), minute) + withinMinute;
      return outsideQuietHours(nominal, settings.quietHours, clock);
    };
    slot = pickSlot(firstWorthTrying(dueLocal.date(), first, now, clock), slotAt, now);
  }
  if (!slot) return std::nullopt;
  return PlannedPing{slot->at, *due, static_cast<int>(slot->index)};
}

PlannedDigest planNextDigest(int minuteOfDay, const std::string& zone, const std::optional<CivilDate>& lastSent,
                             Millis now) {
  UserClock clock(zone);
  CivilDate today = clock.local(now).date();
  auto slotAt = [&](std::int64_t k) -> std::optional<Millis> {
    return clock.at(addDays(today, static_cast<int>(k)), minuteOfDay);
  };
  // Without a digest sent before, the first one is the next to come; after one,
  // the days since it count as planned (and a missed one goes out late).
  std::int64_t first = 0;
  if (lastSent) {
    first = firstWorthTrying(today, daysFromCivil(*lastSent) - daysFromCivil(today) + 1, now, clock);
  } else if (*slotAt(0) < now) {
    first = 1;
  }
  std::optional<Slot> slot = pickSlot(first, slotAt, now);
  return PlannedDigest{addDays(today, static_cast<int>(slot->index)), slot->at};
}

}  // namespace elvane::server
