/*
 * Reads and writes the small part of JSON that can be handled without building a document: one
 * object whose members are all strings. readFlatObject scans a line once from left to right into a
 * FlatObject and returns false for anything outside that form, which lets the caller turn to the
 * full parser. appendJsonString does the reverse for a single string. Both copy runs of plain
 * ASCII whole and pass other bytes through utf8SequenceAt.
 */
#include "tools/flat_json.h"

namespace elvane::tools {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the well-formed UTF-8 sequence at text[i] (lead byte >= 0x80),
// or 0: no stray continuation bytes, overlong forms, surrogates or code points
// past U+10FFFF, as the JSON library's reader refuses them.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form of a code point under U+0800;
    // after ED one above 9F would be a surrogate. F0 and F4 below are narrowed likewise, for
    // overlong forms and for the U+10FFFF limit.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before its later bytes are read.
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Reads the string literal at line[i] (the opening quote) into out; i ends past
// the closing quote. False when it is not one the fast path takes.
bool readString(std::string_view line, std::size_t& i, std::string& out) {
  out.clear();
  ++i;
  while (i < line.size()) {
    const std::size_t start = i;
    while (i < line.size()) {
      // The cast matters: where char is signed, bytes from 0x80 up would be negative and pass for
      // control characters.
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    out.append(line, start, i - start);
    if (i >= line.size()) return false;
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    // JSON allows no raw control characters inside a string.
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceAt(line, i);
      if (length == 0) return false;
      out.append(line, i, length);
      i += length;
      continue;
    }
    // A backslash: the short escapes; \u goes to the full parser.
    if (i + 1 >= line.size()) return false;
    char escaped = 0;
    switch (line[i + 1]) {
      case '"':
        escaped = '"';
        break;
      case '\\':
        escaped = '\\';
        break;
      case '/':
        escaped = '/';
        break;
      case 'b':
        escaped = '\b';
        break;
      case 'f':
        escaped = '\f';
        break;
      case 'n':
        escaped = '\n';
        break;
      case 'r':
        escaped = '\r';
        break;
      case 't':
        escaped = '\t';
        break;
      default:
        return false;
    }
    out.push_back(escaped);
    i += 2;
  }
  // The line ended before a closing quote.
  return false;
}

void skipBlanks(std::string_view line, std::size_t& i) {
  while (i < line.size() && isBlank(line[i])) ++i;
}

}  // namespace

// Searches only the first size_ slots; those beyond may still hold members of an earlier line.
const std::string* FlatObject::find(std::string_view name) const {
  for (std::size_t k = 0; k < size_; ++k) {
    if (members_[k].first == name) return &members_[k].second;
  }
  return nullptr;
}

bool readFlatObject(std::string_view line, FlatObject& out) {
  // Only the count is reset. The slots stay, so their strings can be reused for the next line.
  // After a false return, out may hold the members read so far.
  out.size_ = 0;
  std::size_t i = 0;
  skipBlanks(line, i);
  if (i >= line.size() || line[i] != '{') return false;
  ++i;
  skipBlanks(line, i);
  if (i < line.size() && line[i] == '}') {
    ++i;
  } else {
    std::string name;
    for (;;) {
      if (i >= line.size() || line[i] != '"') return false;
      // readString leaves i past the closing quote, so i - 1 - nameStart is the name's length as
      // written. An escape makes the decoded name shorter: a\n is three characters in the line but
      // two in name.
      const std::size_t nameStart = i + 1;
      if (!readString(line, i, name)) return false;
      // Names are compared as written; one with an escape goes to the full parser.
      if (name.size() != i - 1 - nameStart) return false;
      const std::string_view nameView = line.substr(nameStart, name.size());
      if (out.find(nameView)) return false;  // given twice: the full parser decides
      skipBlanks(line, i);
      if (i >= line.size() || line[i] != ':') return false;
      ++i;
      skipBlanks(line, i);
      if (i >= line.size() || line[i] != '"') return false;
      if (out.size_ == out.members_.size()) out.members_.emplace_back();
      auto& member = out.members_[out.size_];
      member.first = nameView;
      if (!readString(line, i, member.second)) return false;
      // Counted only once its value has been read, so find never sees a half-read member.
      ++out.size_;
      skipBlanks(line, i);
      if (i < line.size() && line[i] == ',') {
        // The loop then demands an opening quote, so a trailing comma before the brace is refused.
        ++i;
        skipBlanks(line, i);
        continue;
      }
      if (i < line.size() && line[i] == '}') {
        ++i;
        break;
      }
      return false;
    }
  }
  skipBlanks(line, i);
  // Anything but blanks after the closing brace fails the line.
  return i == line.size();
}

bool appendJsonString(std::string& out, std::string_view text) {
  // Ill-formed UTF-8 cuts out back to this length, so a failed call leaves no partial string
  // behind.
  const std::size_t mark = out.size();
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    out.append(text, start, i - start);
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceAt(text, i);
      if (length == 0) {
        out.resize(mark);
        return false;
      }
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
  }
  out.push_back('"');
  return true;
}

}  // namespace elvane::tools
