// The median of a bench program's samples (0 when there are none).
#pragma once

#include <algorithm>
#include <vector>

namespace elvane::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace elvane::bench
