// Text from outside (a server, a link, the page) put into our own texts.
//
// clipText: such text can be any length; a notice or a diagnostic line shows at
// most its first `maxBytes` bytes, cut at a UTF-8 character boundary and ended
// with "…".
//
// isolateText: such text can hold right-to-left marks and overrides that would
// reorder the words around it. Wrapped in FIRST STRONG ISOLATE (U+2068) …
// POP DIRECTIONAL ISOLATE (U+2069) it is laid out on its own, as a <bdi>
// element would lay it out. For a sentence that must stay one string (a
// notice); a view puts outside text of its own in ui::isolated (view.h).
//
//   clipText("access_denied", 200)              -> "access_denied"
//   clipText(std::string(5000, 'x'), 200)       -> 200 × "x" + "…"
//   "Couldn't link the account (" + isolateText(reason) + ")."
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace elvane {

std::string clipText(std::string_view text, std::size_t maxBytes);

std::string isolateText(std::string_view text);

}  // namespace elvane
