// Flat JSON: the fast path of `elvane-nl batch`, which reads and writes most
// lines without building a JSON document for them.
//
// readFlatObject reads a line that is one JSON object whose members are all
// strings, such as {"cmd":"dates","ref":"2026-03-11T10:00:00","text":"friday"}.
// It gives up (false) on anything else: a value of another type, a \u escape,
// a name given twice, a byte that is not well-formed UTF-8, a control
// character, text after the object. The caller then reads the line with the
// full JSON parser, so every line it gives up on is answered exactly as before.
//
// appendJsonString writes a string literal byte for byte as the JSON library's
// dump() does (no ASCII escaping; ", \, \b, \f, \n, \r, \t and \u00XX for the
// other control characters); false, with nothing written, when the text is not
// well-formed UTF-8 (dump() would replace those bytes).
//
//   FlatObject request;
//   if (readFlatObject(line, request)) {
//     const std::string* cmd = request.find("cmd");
//   }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace elvane::tools {

class FlatObject {
 public:
  // The member's value, or nullptr when the object has no such member.
  const std::string* find(std::string_view name) const;

 private:
  friend bool readFlatObject(std::string_view line, FlatObject& out);
  // Reused from line to line: the values keep their buffers.
  std::vector<std::pair<std::string_view, std::string>> members_;
  std::size_t size_ = 0;
};

bool readFlatObject(std::string_view line, FlatObject& out);

bool appendJsonString(std::string& out, std::string_view text);

}  // namespace elvane::tools
