/*
 * Builds the refusal text, with the accelerator exactly as passed in.
 */
#include "host/global_shortcuts.h"

namespace elvane::host {

std::string alreadyRegisteredMessage(const std::string& accelerator) {
  return "HotKey already registered: " + accelerator;
}

}  // namespace elvane::host
