// Fuzz target: any bytes as a message the page runtime posts to the bridge,
// read by parsePageMessage. It may not crash, and what it takes must be one of
// the protocol's messages as the bridge relies on them: a handler id (never 0)
// for the handler events and none for the others, a known command, an address
// for open-external, lengths a page can have; a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/page_message.h"

namespace {

using Kind = elvane::ui::PageEvent::Kind;

[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "a message was taken that breaks a promise: %s\n", promise);
  std::abort();
}

bool carriesHandler(Kind kind) {
  return kind == Kind::Click || kind == Kind::Input || kind == Kind::Change || kind == Kind::KeyDown ||
         kind == Kind::FocusOut || kind == Kind::Submit || kind == Kind::Viewport;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const elvane::host::PageMessage message = elvane::host::parsePageMessage(text);
  if (!message.event) {
    if (message.error.empty()) broken("a refusal without a reason");
    return 0;
  }
  const elvane::ui::PageEvent& event = *message.event;
  if (carriesHandler(event.kind) && event.handler == 0) broken("a handler event without a handler id");
  if (!carriesHandler(event.kind) && event.handler != 0) broken("a handler id on another event");
  if (event.kind == Kind::Command && event.value != "search" && event.value != "quick-add")
    broken("an unknown command");
  if (event.kind == Kind::OpenExternal && event.value.empty()) broken("open-external without an address");
  if (!(event.height >= 0 && event.height <= 1e9) || !(event.rowHeight >= 0 && event.rowHeight <= 1e9) ||
      !(event.top >= -1e9 && event.top <= 1e9))
    broken("a length that is no length on a page");
  return 0;
}
