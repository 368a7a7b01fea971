// DeepLinkService: "elvane:" addresses handed to the program reach the page.
//
// On Linux the system starts `elvane URL`; a first launch stores its elvane:
// arguments as the current links and keeps them for the page, whose first
// listener gets them as soon as it listens; a second launch hands its arguments
// to the running copy, whose service delivers the elvane: ones to every
// listener and stores them as the current links. UI thread only.
//
//   DeepLinkService links;
//   links.listen([](const std::vector<std::string>& urls) { ... });
//   links.deliver(DeepLinkService::deepLinksIn(arguments));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace elvane::host {

inline constexpr std::string_view kDeepLinkScheme = "elvane";

class DeepLinkService {
 public:
  using Listener = std::function<void(const std::vector<std::string>& urls)>;

  // The arguments after the program path that are elvane: addresses, in order
  // (the scheme is matched without regard to case).
  static std::vector<std::string> deepLinksIn(const std::vector<std::string>& arguments);

  // Adds a listener for the rest of the program's life; returns its id. The
  // first listener gets the links kept by setCurrent at once.
  int listen(Listener listener);

  // Emits urls to every listener in the order they were added, then stores them as
  // the current links. An empty list changes nothing.
  void deliver(const std::vector<std::string>& urls);

  // Stores urls as the current links without emitting (a first launch's arguments:
  // nobody listens yet) and keeps them for the first listener.
  void setCurrent(std::vector<std::string> urls);

  const std::vector<std::string>& currentLinks() const { return current_; }

 private:
  std::vector<Listener> listeners_;
  std::vector<std::string> current_;
  std::vector<std::string> kept_;
};

}  // namespace elvane::host
