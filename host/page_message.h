// The wire format of the UI protocol inside the web view.
//
// The page runtime sends each event as one JSON object, for example
//   {"type":"click","handler":17}
//   {"type":"input","handler":18,"value":"dentist"}      (with "probe":7 under the latency probe)
//   {"type":"change","handler":19,"value":"on","checked":true}
//   {"type":"keydown","handler":20,"key":"Enter","shift":false,"ctrl":false,"alt":false,"meta":false,"value":"x"}
//   {"type":"focusout","handler":21,"value":"x"}
//   {"type":"submit","handler":22}
//   {"type":"viewport","handler":23,"top":1200.5,"height":640,"rowHeight":36.2,"value":"task-t9"}
//   {"type":"ready"}
//   {"type":"command","value":"search"}          (or "quick-add", "shortcuts")
//   {"type":"open-external","value":"https://example.com/"}
// and C++ answers with render scripts built by renderScript().
//
//   PageMessage m = parsePageMessage(text);
//   if (!m.event) log(m.error);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/ui/page_protocol.h"

namespace elvane::host {

// Larger messages are refused unread.
inline constexpr std::size_t kMaxPageMessageBytes = 4 * 1024 * 1024;

struct PageMessage {
  std::optional<ui::PageEvent> event;
  std::string error;  // why the text is not a protocol message, when event is empty
};

// Parses one message; anything that is not exactly one of the protocol's
// message types with fields of the right types is refused with a reason.
PageMessage parsePageMessage(std::string_view text);

// The JavaScript that hands one render to the page's bridge script.
std::string renderScript(const std::string& html);
// The same for the content of one region.
std::string renderRegionScript(const std::string& region, const std::string& html);

}  // namespace elvane::host
