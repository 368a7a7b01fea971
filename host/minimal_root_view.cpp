/*
 * Keeps a small state in C++ and redraws the whole page from it after each accepted change.
 * Changes come from two sides: page events through handlePageEvent, and hotkey, deep-link and
 * error callbacks registered with the platform in the constructor. Both end in render(), which
 * hands the complete HTML to the surface. The handler ids written into that HTML come back in the
 * events and decide which of them count.
 */
#include "host/minimal_root_view.h"

#include <memory>

#include "client/ui/html.h"

namespace elvane::host {

using ui::escapeHtml;

namespace {

// The ids must differ from one another and from 0, since the message parser refuses a handler id
// of 0.
constexpr std::uint64_t kLineHandler = 1;
constexpr std::uint64_t kFieldHandler = 2;
constexpr std::uint64_t kFieldKeyHandler = 3;

}  // namespace

HostCheckView::HostCheckView(EventLoop& /*loop*/, ui::PageSurface& surface, Platform& platform)
    : surface_(surface), platform_(platform) {
  // Shared by all three registrations, so a failure of any of them shows up in the page's problem
  // list. guard_ is declared last in the class and therefore destroyed first, before the lists and
  // texts these callbacks change.
  auto noteProblem = guard_.wrap([this](std::optional<std::string> error) {
    if (!error) return;
    problems_.push_back(*error);
    render();
  });
  platform_.registerQuickAddHotkey(guard_.wrap([this] {
                                     ++quickAddPresses_;
                                     render();
                                   }),
                                   noteProblem);
  for (const char* name : {"first", "second"}) {
    // name is captured as a pointer, which stays valid because it points to a string literal. Both
    // handlers append to one list, so a link delivered to both shows up twice, as "first: …" and
    // "second: …".
    platform_.onDeepLink(guard_.wrap([this, name](const std::string& url) {
                           deepLinks_.push_back(std::string(name) + ": " + url);
                           render();
                         }),
                         noteProblem);
  }
}

HostCheckView::~HostCheckView() = default;

// A case that breaks out of the switch leads to a render, while one that returns leaves the page
// untouched. Ready changes no state but still breaks, because a freshly loaded page has nothing to
// show yet.
void HostCheckView::handlePageEvent(const ui::PageEvent& event) {
  using Kind = ui::PageEvent::Kind;
  switch (event.kind) {
    case Kind::Ready:
      break;
    case Kind::Click:
      if (event.handler != kLineHandler) return;
      ++clicks_;
      break;
    case Kind::Input:
      if (event.handler != kFieldHandler) return;
      typed_ = event.value;
      break;
    case Kind::KeyDown:
      // Escape empties the field on purpose, although it has the focus.
      if (event.handler != kFieldKeyHandler || event.key != "Escape") return;
      typed_.clear();
      // A new number makes data-set-value differ from the last render on every Escape, even when
      // typed_ was already empty.
      ++fieldRevision_;
      break;
    case Kind::Command:
      lastCommand_ = event.value;
      break;
    default:
      return;
  }
  render();
}

void HostCheckView::render() { surface_.render(html()); }

// Builds the page from the members alone, so equal state gives equal HTML. Text that comes from
// outside passes through escapeHtml, in the value attribute as well as in the elements; numbers
// are inserted as they are.
std::string HostCheckView::html() const {
  std::string line = clicks_ == 0 ? "The desktop window is ready. Click this line to try the bridge."
                                  : "The bridge answered " + std::to_string(clicks_) +
                                        (clicks_ == 1 ? " click." : " clicks.");
  // The theme's style sheet first, as the application's root does.
  std::string out =
      "<link rel=\"stylesheet\" href=\"/assets/theme.css\"><main class=\"host-check\" data-shell-keys>";
  out += "<h1 id=\"title\">Elvane</h1>";
  out += "<p id=\"line\" data-on-click=\"" + std::to_string(kLineHandler) + "\">" + escapeHtml(line) + "</p>";
  out += "<p><input id=\"field\" aria-label=\"Try typing\" data-on-input=\"" + std::to_string(kFieldHandler) +
         "\" data-on-keydown=\"" + std::to_string(kFieldKeyHandler) + "\" value=\"" + escapeHtml(typed_) +
         "\"";
  // Present from the first click onwards, in every later render too, not just in the one that
  // follows the click.
  if (clicks_ > 0) out += " data-autofocus";
  if (fieldRevision_ > 0) out += " data-set-value=\"" + std::to_string(fieldRevision_) + "\"";
  out += "></p>";
  out += "<p id=\"typed\">" + escapeHtml(typed_.empty() ? "Nothing typed yet." : "Typed: " + typed_) + "</p>";
  out += "<p id=\"command\">" +
         escapeHtml(lastCommand_.empty() ? "No window-wide key yet." : "Window-wide key: " + lastCommand_) +
         "</p>";
  out += "<p id=\"quick-add\">Quick add shortcut pressed " + std::to_string(quickAddPresses_) +
         (quickAddPresses_ == 1 ? " time." : " times.") + "</p>";
  // Links: one meant for the browser, one that would navigate the window away.
  out +=
      "<p><a id=\"external-link\" href=\"https://example.com/elvane\" target=\"_blank\">Open in the "
      "browser</a> · <a id=\"plain-link\" href=\"https://example.com/elsewhere\">Plain link</a></p>";
  out += "<ul id=\"deep-links\">";
  for (const std::string& link : deepLinks_) out += "<li>" + escapeHtml(link) + "</li>";
  out += "</ul>";
  if (!problems_.empty()) {
    out += "<ul id=\"problems\" role=\"alert\">";
    for (const std::string& problem : problems_) out += "<li>" + escapeHtml(problem) + "</li>";
    out += "</ul>";
  }
  out += "</main>";
  return out;
}

}  // namespace elvane::host
