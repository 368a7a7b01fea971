// Version: where a piece of state stands, for knowing whether what was drawn
// from it is still right.
//
// Every change of the state bumps its version. Versions take their values
// from one sequence shared by all of them, so a later bump is always a larger
// number: what is drawn from several pieces of state is still right while the
// latest of their versions is the one it was drawn at.
//
//   ui::Version typed;
//   typed.bump();                                        // the line changed
//   std::uint64_t at = ui::latest({&typed, &calendars});   // compare with the drawing's
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace elvane::ui {

class Version {
 public:
  Version() : value_(next()) {}
  Version(const Version&) = delete;
  Version& operator=(const Version&) = delete;

  void bump() { value_ = next(); }
  std::uint64_t value() const { return value_; }

 private:
  static std::uint64_t next() {
    static std::atomic<std::uint64_t> sequence{0};
    return sequence.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::uint64_t value_;
};

// The latest of several versions: it moves whenever any of them is bumped.
inline std::uint64_t latest(std::initializer_list<const Version*> versions) {
  std::uint64_t at = 0;
  for (const Version* v : versions) at = std::max(at, v->value());
  return at;
}

}  // namespace elvane::ui
