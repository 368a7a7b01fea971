// PageBridge: the C++ end of the UI protocol.
//
// Messages arrive from the web view's bridge script with what the host knows
// about their sender. Only the main window's main frame, while it shows the
// embedded page, may speak, and only in the protocol's message types. Anything
// else is refused, logged once per kind of refusal, and changes nothing.
//
//   PageBridge bridge(config.pageOriginPrefix, platform, [](std::string_view line) { log(line); });
//   bridge.setSink(root.get());
//   bridge.receive({.mainWindow = true, .mainFrame = true, .pageUri = uri}, text);
//
// Intercepted link clicks (OpenExternal) are the host's own business: the
// bridge opens them through the platform and does not pass them on. Every other
// accepted event goes to the sink.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "client/core/platform.h"
#include "client/ui/page_protocol.h"

namespace elvane::host {

struct MessageSender {
  bool mainWindow = false;  // the message came from the window labelled "main"
  bool mainFrame = false;   // … from its top frame
  std::string pageUri;      // what that frame shows when the message arrives
};

class PageBridge {
 public:
  using Log = std::function<void(std::string_view line)>;

  PageBridge(std::string originPrefix, Platform& platform, Log log);

  // Where accepted events go; nullptr drops them.
  void setSink(ui::PageEventSink* sink) { sink_ = sink; }

  // Checks and delivers one message. Returns whether it was accepted.
  bool receive(const MessageSender& sender, std::string_view text);

  // True when uri is an address of the embedded page.
  bool isEmbeddedPage(std::string_view uri) const;

  // Messages refused so far (each logged only the first time its reason came up).
  int refusedCount() const { return refused_; }

 private:
  void refuse(const std::string& reason);

  std::string originPrefix_;
  Platform& platform_;
  Log log_;
  ui::PageEventSink* sink_ = nullptr;
  std::set<std::string> loggedReasons_;
  int refused_ = 0;
};

}  // namespace elvane::host
