// UTF-16 text for the natural-language parsers.
//
// Every parser of this layer works on std::u16string, and every position it
// reports (match offsets, scanner flags, token start and end, date expression
// indexes) counts UTF-16 code units, exactly as a string in a browser does: an
// emoji outside the Basic Multilingual Plane is two units long.
#pragma once

#include <string>
#include <string_view>

namespace elvane::nl {

// Converts UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);

// Converts UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

}  // namespace elvane::nl
