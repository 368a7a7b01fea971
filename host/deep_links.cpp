/*
 * Picks deep links out of command-line arguments and passes them to listeners. Two lists are held:
 * the current links, and those kept until somebody listens. setCurrent fills both, the next listen
 * empties the kept one, and deliver leaves it alone.
 */
#include "host/deep_links.h"

#include <cctype>
#include <utility>

namespace elvane::host {

std::vector<std::string> DeepLinkService::deepLinksIn(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  // The first argument is the program path, never an address.
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // The length test guards the index: "elvane" has 6 characters, so an argument needs at least 7
    // for position 6 to hold the colon.
    if (argument.size() <= kDeepLinkScheme.size() || argument[kDeepLinkScheme.size()] != ':') continue;
    bool match = true;
    for (std::size_t i = 0; i < kDeepLinkScheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(argument[i])) != kDeepLinkScheme[i]) match = false;
    }
    if (match) links.push_back(argument);
  }
  return links;
}

int DeepLinkService::listen(Listener listener) {
  listeners_.push_back(std::move(listener));
  int id = static_cast<int>(listeners_.size());
  if (!kept_.empty()) {
    // Emptied before the call, so a listener added from inside it does not get the same links
    // again.
    std::vector<std::string> urls = std::move(kept_);
    kept_.clear();
    Listener first = listeners_.back();
    first(urls);
  }
  return id;
}

void DeepLinkService::deliver(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  // A listener may add another listener; only those present now receive this list.
  std::size_t count = listeners_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Called through a copy, because a listener that adds another may reallocate listeners_ and
    // move the function being run.
    Listener listener = listeners_[i];
    listener(urls);
  }
  current_ = urls;
}

void DeepLinkService::setCurrent(std::vector<std::string> urls) {
  kept_ = urls;
  current_ = std::move(urls);
}

}  // namespace elvane::host
