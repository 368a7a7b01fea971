// UrlOpener: hands an address to the system, which opens it with the default
// application for its scheme. Checks nothing itself: DesktopPlatform applies
// the link rules first.
#pragma once

#include <optional>
#include <string>

namespace elvane::host {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // nullopt once the address has been handed over, else the system's error text.
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

}  // namespace elvane::host
