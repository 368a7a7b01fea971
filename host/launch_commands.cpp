#include "host/launch_commands.h"

#include <utility>

namespace elvane::host {

std::optional<std::string> LaunchCommandService::commandIn(const std::vector<std::string>& arguments) {
  std::optional<std::string> command;
  // The first argument is the program path.
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index] == "--quick-add") command = "quick-add";
    if (arguments[index] == "--search") command = "search";
  }
  return command;
}

void LaunchCommandService::listen(Listener listener) {
  listeners_.push_back(std::move(listener));
  if (!kept_) return;
  std::string command = std::move(*kept_);
  kept_.reset();
  Listener first = listeners_.back();
  first(command);
}

void LaunchCommandService::deliver(const std::optional<std::string>& command) {
  if (!command) return;
  if (listeners_.empty()) {
    kept_ = command;
    return;
  }
  // A listener may add another listener; only those present now receive this command.
  std::size_t count = listeners_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Listener listener = listeners_[i];
    listener(*command);
  }
}

}  // namespace elvane::host
