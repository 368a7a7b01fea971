// The UI protocol between the page runtime (assets/runtime.js, inside the web
// view) and the C++ side. The web view is only a rendering surface: C++ renders
// HTML, the runtime patches the page with it and reports the user's input.
//
// C++ -> page:   PageSurface::render(html). The html replaces the content of
//                the page's root element (<div id="root">), morphed in place so
//                focus, selection and what the user is typing survive.
//                PageSurface::renderRegion(name, html): the same for the content
//                of the element marked data-region="name" alone.
//
// Markup the runtime understands (all values are rendered escaped):
//   data-on-click="17"     click on the element (or inside it)      -> Click
//   data-on-input="18"     every edit of a field                    -> Input   (value)
//   data-on-change="19"    committed change; checkboxes too         -> Change  (value, checked)
//   data-on-keydown="20"   a key pressed while the element has focus -> KeyDown (key, modifiers, value)
//   data-on-focusout="21"  the field lost focus                     -> FocusOut (value)
//   data-on-submit="22"    form submit (default prevented)           -> Submit
//   data-on-viewport="23"  a long list: where it stands in the box it scrolls in, sent when
//                          that changes (a scroll, a resize, a render, the focus moving
//                          between its rows), at most once a frame       -> Viewport
//                          (top, height, rowHeight, value: the data-key of the row
//                          holding the focus, or "")
//   data-autofocus         focus this element when it newly carries the attribute
//   data-set-value="3"     the field's value attribute is meant: when the revision differs
//                          from the one the field carries, overwrite what is typed (once)
//   data-key="task-t1"     a list row's identity: rows are matched by key, not position
//   data-region="overlay"  a region of the window, whose content may come on its own
//   data-shell-keys        present anywhere: the window-wide keys are live, so "/",
//                          Control/Command+K and "q" (without Control/Command), pressed
//                          while no input, select or textarea has focus, have their
//                          default suppressed and arrive as Command "search" / "quick-add"
//
// Page -> C++: PageEvent, below. Handler ids are those of the latest render;
// the receiver ignores ids it does not know. OpenExternal (a link click meant
// for the browser) is handled by the host's bridge itself, which opens the
// address through Platform::openExternal; it never reaches the sink.
#pragma once

#include <cstdint>
#include <string>

namespace elvane::ui {

struct PageEvent {
  enum class Kind {
    Ready,  // the page has loaded and wants its first render
    Click,
    Input,
    Change,
    KeyDown,
    FocusOut,
    Submit,
    Viewport,      // see ListWindow (list_window.h)
    Command,       // a window-wide key: value is "search", "quick-add" or "shortcuts"
    OpenExternal,  // an intercepted link click: value is the address
  };

  Kind kind = Kind::Ready;
  std::uint64_t handler = 0;  // the data-on-* id; 0 for Ready, Command, OpenExternal
  std::string value;          // the field's value, the command name or the address
  bool checked = false;       // Change on a checkbox
  std::string key;            // KeyDown: the DOM key ("Enter", "Escape", "a", …)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  // Input in an overlay's field while the host's latency probe is on: the
  // page's number for this input (0 otherwise). A render that shows its
  // answer marks an element with data-answers="<probe>" (see latency_probe.h).
  std::uint64_t probe = 0;
  // Viewport, in CSS pixels: how far the list's top is above the top of the
  // box it scrolls in (negative while it starts lower), the height of that
  // box, and the average height of the list's rows as drawn (0: none drawn).
  double top = 0;
  double height = 0;
  double rowHeight = 0;
};

// The C++ side's view of the page. Implemented by the host's bridge.
class PageSurface {
 public:
  virtual ~PageSurface() = default;
  // Sends one render message. UI thread only.
  virtual void render(const std::string& html) = 0;
  // Sends the content of one region, which the page shows from the last
  // render. UI thread only.
  virtual void renderRegion(const std::string& region, const std::string& html) = 0;
};

// Receives what the page reports. Implemented by whatever renders the root.
class PageEventSink {
 public:
  virtual ~PageEventSink() = default;
  virtual void handlePageEvent(const PageEvent& event) = 0;
};

}  // namespace elvane::ui
