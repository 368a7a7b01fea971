// LaunchCommandService: `elvane --quick-add` and `elvane --search` open that
// overlay in the window.
//
// A first launch keeps the command of its own arguments until the page listens;
// a second launch hands its arguments to the running copy (single_instance.h),
// whose service delivers the command to every listener. UI thread only.
//
//   LaunchCommandService commands;
//   commands.deliver(LaunchCommandService::commandIn(arguments));   // kept: nobody listens yet
//   commands.listen([](const std::string& command) { ... });       // gets "quick-add" at once
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace elvane::host {

class LaunchCommandService {
 public:
  using Listener = std::function<void(const std::string& command)>;

  // The command the arguments after the program path ask for: "quick-add"
  // (--quick-add) or "search" (--search); the last one given wins.
  static std::optional<std::string> commandIn(const std::vector<std::string>& arguments);

  // Adds a listener for the rest of the program's life; a kept command goes to
  // it at once (and is no longer kept).
  void listen(Listener listener);

  // Calls every listener with the command, in the order they were added; with
  // none yet, keeps it (replacing a command kept before). nullopt changes nothing.
  void deliver(const std::optional<std::string>& command);

 private:
  std::vector<Listener> listeners_;
  std::optional<std::string> kept_;
};

}  // namespace elvane::host
