/*
 * Checks each page message in a fixed order: window, frame, address, then content, so text from a
 * wrong sender is never parsed. An accepted message goes either to the platform, for external
 * links, or to the sink.
 */
#include "host/page_bridge.h"

#include <utility>

#include "client/core/outside_text.h"
#include "host/page_message.h"

namespace elvane::host {
namespace {

// A diagnostic line quotes at most this much of what the page sent.
constexpr std::size_t kMaxLoggedBytes = 300;

}  // namespace

PageBridge::PageBridge(std::string originPrefix, Platform& platform, Log log)
    : originPrefix_(std::move(originPrefix)), platform_(platform), log_(std::move(log)) {}

bool PageBridge::isEmbeddedPage(std::string_view uri) const {
  return uri.size() >= originPrefix_.size() && uri.substr(0, originPrefix_.size()) == originPrefix_;
}

void PageBridge::refuse(const std::string& reason) {
  ++refused_;
  // The count above goes up every time, but a reason already in the set is not logged again.
  if (!loggedReasons_.insert(reason).second) return;
  if (log_) log_("bridge: refused a page message (" + reason + ")");
}

bool PageBridge::receive(const MessageSender& sender, std::string_view text) {
  if (!sender.mainWindow) {
    refuse("not from the main window");
    return false;
  }
  if (!sender.mainFrame) {
    refuse("not from the main frame");
    return false;
  }
  if (!isEmbeddedPage(sender.pageUri)) {
    refuse("not from the embedded page");
    return false;
  }
  PageMessage message = parsePageMessage(text);
  if (!message.event) {
    refuse(message.error);
    return false;
  }

  const ui::PageEvent& event = *message.event;
  if (event.kind == ui::PageEvent::Kind::OpenExternal) {
    // Captures a copy of the log function instead of this, so the answer may arrive after the
    // bridge is gone.
    platform_.openExternal(event.value, [log = log_](std::optional<std::string> error) {
      // The refusal names the address, which the page can make any length.
      if (error && log) log("links: " + clipText(*error, kMaxLoggedBytes));
    });
    // Accepted means the message was valid; a failure to open the address only reaches the log.
    return true;
  }
  if (sink_) sink_->handlePageEvent(event);
  return true;
}

}  // namespace elvane::host
