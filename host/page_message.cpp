/*
 * Turns the page's JSON text into a ui::PageEvent, and HTML into the JavaScript call that hands it
 * to the page. parsePageMessage checks size, JSON shape, type, handler id, field types and finally
 * the rules of single kinds; the first check that fails ends the parse with its reason. The read
 * helpers share one convention: a missing field leaves the event's default, a wrongly typed one
 * fails. Nothing is kept between calls.
 */
#include "host/page_message.h"

#include <array>
#include <utility>

#include "client/core/json.h"

namespace elvane::host {

namespace {

using Kind = ui::PageEvent::Kind;

struct TypeName {
  std::string_view name;
  Kind kind;
  // When true, a message without a nonzero handler id is refused; when false, a handler in the
  // message is not even read.
  bool hasHandler;
};

// Keep the array size equal to the number of rows: a row too few would leave an entry with an
// empty name, which a message with an empty type would match.
constexpr std::array<TypeName, 10> kTypes{{
    {"ready", Kind::Ready, false},
    {"click", Kind::Click, true},
    {"input", Kind::Input, true},
    {"change", Kind::Change, true},
    {"keydown", Kind::KeyDown, true},
    {"focusout", Kind::FocusOut, true},
    {"submit", Kind::Submit, true},
    {"viewport", Kind::Viewport, true},
    {"command", Kind::Command, false},
    {"open-external", Kind::OpenExternal, false},
}};

PageMessage refused(std::string why) { return PageMessage{std::nullopt, std::move(why)}; }

// Reads an optional text field; false when present with another type.
bool readText(const Json& message, const char* name, std::string& out) {
  auto it = message.find(name);
  if (it == message.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Reads an optional whole number: 7 is accepted, while -7, 7.0 and "7" make it return false.
bool readCount(const Json& message, const char* name, std::uint64_t& out) {
  auto it = message.find(name);
  if (it == message.end()) return true;
  if (!it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

// Reads an optional length in CSS pixels; false when present as anything but
// a number within a billion pixels either way (a page is never that tall).
bool readPixels(const Json& message, const char* name, double& out) {
  auto it = message.find(name);
  if (it == message.end()) return true;
  if (!it->is_number()) return false;
  const double pixels = it->get<double>();
  // Written as a negated range test so that NaN would fail too. Negative values pass here, since
  // only the heights are held to zero or more, later in parsePageMessage.
  if (!(pixels >= -1e9 && pixels <= 1e9)) return false;
  out = pixels;
  return true;
}

bool readFlag(const Json& message, const char* name, bool& out) {
  auto it = message.find(name);
  if (it == message.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

PageMessage parsePageMessage(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) return refused("message too large");
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return refused("not JSON");
  if (!message.is_object()) return refused("not a JSON object");

  auto typeField = message.find("type");
  if (typeField == message.end() || !typeField->is_string()) return refused("no message type");
  const std::string type = typeField->get<std::string>();
  const TypeName* known = nullptr;
  for (const TypeName& candidate : kTypes) {
    if (candidate.name == type) known = &candidate;
  }
  if (!known) return refused("unknown message type \"" + type.substr(0, 40) + "\"");

  ui::PageEvent event;
  event.kind = known->kind;
  if (known->hasHandler) {
    auto handler = message.find("handler");
    if (handler == message.end() || !handler->is_number_unsigned() || handler->get<std::uint64_t>() == 0) {
      return refused(type + " without a handler id");
    }
    event.handler = handler->get<std::uint64_t>();
  }
  // These fields are checked for every kind, so a click with "checked":"yes" is refused although a
  // click has no use for it. A half-filled event is dropped with the refusal.
  if (!readText(message, "value", event.value) || !readText(message, "key", event.key) ||
      !readFlag(message, "checked", event.checked) || !readFlag(message, "shift", event.shift) ||
      !readFlag(message, "ctrl", event.ctrl) || !readFlag(message, "alt", event.alt) ||
      !readFlag(message, "meta", event.meta) || !readCount(message, "probe", event.probe) ||
      !readPixels(message, "top", event.top) || !readPixels(message, "height", event.height) ||
      !readPixels(message, "rowHeight", event.rowHeight)) {
    return refused(type + " with a field of the wrong type");
  }
  if (event.kind == Kind::Command && event.value != "search" && event.value != "quick-add" &&
      event.value != "shortcuts") {
    return refused("unknown command");
  }
  if (event.kind == Kind::OpenExternal && event.value.empty())
    return refused("open-external without an address");
  if (event.height < 0 || event.rowHeight < 0) return refused(type + " with a negative height");
  return PageMessage{event, {}};
}

namespace {

// A JavaScript string literal of text. Invalid UTF-8 (which escaped rendering
// should never produce) becomes U+FFFD rather than failing the render.
std::string literal(const std::string& text) {
  // Dumping as JSON adds the quotes and escapes, so a quote in the HTML cannot end the literal
  // early: a"b becomes "a\"b".
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string renderScript(const std::string& html) {
  return "window.elvaneBridge&&window.elvaneBridge.render(" + literal(html) + ");";
}

// The script takes the HTML first and the region second, the reverse of this function's
// parameters.
std::string renderRegionScript(const std::string& region, const std::string& html) {
  return "window.elvaneBridge&&window.elvaneBridge.render(" + literal(html) + "," + literal(region) + ");";
}

}  // namespace elvane::host
