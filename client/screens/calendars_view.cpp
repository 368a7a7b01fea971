/*
 * Draws the table of linked calendars from the records handed in and sends each tick or pick out
 * through the callbacks in the inputs. calendarsView walks the map and has calendarRow build a row
 * per record; nothing is written back here. A colour passes a strict check before it reaches a
 * style attribute. The event panel shares the dot and the write lock, so those two stand outside
 * the anonymous namespace.
 */
#include "client/screens/calendars_view.h"

#include <string>
#include <string_view>

#include "client/core/records.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A colour the server sends goes into a style attribute; only forms that
// cannot carry another declaration or a url() are taken.
bool isPlainColour(std::string_view c) {
  // The size counts the '#', so three to eight digits may follow: "#888" has size 4, "#11223344"
  // size 9.
  if (c.size() >= 4 && c.size() <= 9 && c[0] == '#') {
    for (char d : c.substr(1)) {
      if (!isHexDigit(d)) return false;
    }
    return true;
  }
  if (!c.empty() && c.size() <= 32) {
    std::size_t i = 0;
    while (i < c.size() && isLetter(c[i])) ++i;
    if (i == c.size()) return true;
    std::string_view fn = c.substr(0, i);
    if (fn != "rgb" && fn != "rgba" && fn != "hsl" && fn != "hsla") return false;
    // A non-letter stopped the scan, so c[i] lies within the text. '(' and ')' must be two
    // different characters, so the length below cannot wrap: "rgb(1,2,3)" has i = 3 and size 10,
    // which leaves the 5 characters "1,2,3".
    if (c[i] != '(' || c.back() != ')') return false;
    // Letters, quotes, ';' and a second '(' are refused, so the arguments can neither end the
    // declaration nor open a nested function; "120deg" is refused with them.
    for (char d : c.substr(i + 1, c.size() - i - 2)) {
      if (!((d >= '0' && d <= '9') || d == '.' || d == ',' || d == '%' || d == ' ' || d == '/')) return false;
    }
    return true;
  }
  return false;
}

// The handlers keep their own copies of the record and the callback, because they run after this
// call has returned.
Node calendarRow(const Record& calendar, const CalendarsViewInputs& in) {
  RecordValue c = *calendar;
  std::string name = textOr(c, "name");
  bool writable = boolOr(c, "writable", false);
  return el("tr").key("calendar-" + recordId(c)).add({
      el("td").add({calendarDot(c), ui::text(" "), ui::isolated(name)}),
      el("td").add(el("input")
                       .attr("type", "checkbox")
                       .label("Read " + name)
                       .flag("checked", boolOr(c, "read_enabled", false))
                       .onChange([calendar, onRead = in.onRead](const ui::PageEvent& e) {
                         // An unset callback is skipped, as calling an empty std::function throws.
                         if (onRead) onRead(calendar, e.checked);
                       })),
      el("td").add(el("input")
                       .attr("type", "checkbox")
                       .label("Write " + name)
                       .flag("checked", writable)
                       .flag("disabled", writeLocked(c))
                       .onChange([calendar, onWritable = in.onWritable](const ui::PageEvent& e) {
                         if (onWritable) onWritable(calendar, e.checked);
                       })),
      el("td").add(el("input")
                       .attr("type", "radio")
                       .attr("name", "default-write-target")
                       .label("Default " + name)
                       .flag("checked", boolOr(c, "is_default_write_target", false))
                       .flag("disabled", !writable)
                       .onChange([calendar, onDefault = in.onDefault](const ui::PageEvent&) {
                         if (onDefault) onDefault(calendar);
                       })),
  });
}

}  // namespace

// The role must match exactly; any other text leaves the write box enabled.
bool writeLocked(RecordValue calendar) {
  std::string role = textOr(calendar, "access_role");
  return role == "reader" || role == "freebusy";
}

Node calendarDot(RecordValue calendar) {
  std::string colour = textOr(calendar, "color");
  if (!isPlainColour(colour)) colour = "#888";
  return el("span").cls("dot").attr("style", "background:" + colour).attr("aria-hidden", "true");
}

Node calendarsView(const CalendarsViewInputs& in) {
  if (in.calendars.empty()) return el("p").cls("empty").text("No calendars linked yet.");
  Node rows = el("tbody");
  for (const RecordMap::Entry& entry : in.calendars) rows.add(calendarRow(entry.record, in));
  return ui::fragment().add({
      el("h2").text("Calendars"),
      el("table").cls("cals").add({
          el("thead").add(el("tr").add({el("th").text("Calendar"), el("th").text("Read"), el("th").text("Write"),
                                        el("th").text("Default write target")})),
          std::move(rows),
      }),
  });
}

}  // namespace elvane::screens
