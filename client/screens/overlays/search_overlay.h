// SearchOverlay: one field that answers a typed question with search hits, the
// events of a range or free slots.
//
// One overlay lives as long as the shell (a member, never destroyed inside one
// of its own handlers); the shell draws it on every render, owns whether it is
// open and answers its queries with runQuery against its API client:
//
//   SearchOverlay search_{loop, {.onClose = [this] { searchOpen_ = false; },
//                                .onOpenEvent = [this](const std::string& id) { openEventFromSearch(id); },
//                                .runQuery = [this](const nl::Query& q, const std::string& zone, auto done) {
//                                  return nl::runQuery(api_, q, zone, redrawAfter(std::move(done))); }}};
//   SearchOverlay::Data data{.open = searchOpen_, .calendars = entities.calendar, .timeZone = timeZone_};
//   search_.update(data);                       // after every change of the shell's state
//   app.add(search_.view(data));
//
// While closed nothing is drawn, and closing (by the overlay or by the shell)
// clears the text and the answer. Open, a backdrop dialog labelled "Search"
// holds the field, focused on opening; the backdrop closes it, Escape closes
// it, Enter in the field does nothing.
//
// Asking: whenever the text, the calendars (their ids and names) or the zone
// change while open, a blank text clears the answer at once; otherwise, after
// 80 ms on the loop's timer without a further change (each change cancels the
// waiting one), the request counter rises, the trimmed text is parsed with
// parseQuery (now: the current instant) and runQuery answers it. An answer is
// shown only when the counter still has the value it had when asked, so a late
// answer to older text never replaces a newer one. No answer at all (no
// connection) leaves what was shown. The query's warnings are not shown.
//
// The answer: an error is one alert line in the warning colour; hits are rows
// (tag with the type, title, time: formatWhen of an event's start_at, else of
// due_at, else due_date as written), "No matches." without hits; an agenda or
// free answer starts with its label, then one row per event (title, start) or
// per slot ("<start> – <end time>"), "Nothing." / "No free slot." without any.
// Under the host's latency probe the box carries data-answers with the
// number of the input whose answer it shows, and data-waited with the
// milliseconds spent on the pause and the server.
//
// Event rows take the focus and open the event on a click or Enter
// (onOpenEvent with its id); other hits take the focus and do nothing. Down
// and Up move the focus from the field through the rows that take it, and back.
// The answer scrolls in a box of its own (class "qa-results") under the field,
// and a long one draws only the rows in view there (ui::ListWindow), the row
// holding the focus always among them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/event_loop.h"
#include "client/core/lifetime_guard.h"
#include "client/core/record_map.h"
#include "client/core/request_handle.h"
#include "client/nl/calendar_refs.h"
#include "client/nl/query.h"
#include "client/nl/query_answer.h"
#include "client/ui/list_window.h"
#include "client/ui/view.h"

namespace elvane::screens {

class SearchOverlay {
 public:
  // Answers one query; done runs on the UI thread, at most once.
  using RunQuery =
      std::function<RequestHandle(const nl::Query& query, const std::string& timeZone, nl::QueryAnswerCallback done)>;

  struct Actions {  // fixed for the overlay's life
    std::function<void()> onClose;
    std::function<void(const std::string& eventId)> onOpenEvent;
    RunQuery runQuery;
    // The current Unix time in milliseconds; the system clock when not set.
    std::function<std::int64_t()> now = nullptr;
    // Runs once an answer is in place to be drawn: the server's, or the
    // error of a question that could not be read (which never reaches
    // runQuery). The owner draws the overlay again from here.
    std::function<void()> onAnswer = nullptr;
  };
  struct Data {  // handed in on every render
    bool open = false;
    RecordMap calendars;
    std::string timeZone;          // the user's zone: questions are read in it
    std::string displayZone = "";  // the computer's zone, that times are shown in ("" asks the system)
  };

  // The pause between the last change and the question.
  static constexpr std::chrono::milliseconds kPause{80};

  SearchOverlay(EventLoop& loop, Actions actions);
  ~SearchOverlay();
  SearchOverlay(const SearchOverlay&) = delete;
  SearchOverlay& operator=(const SearchOverlay&) = delete;

  // Takes in the shell's inputs; the shell calls it whenever they may have
  // changed, before it draws (opening, closing, a store change, a new zone).
  // A close clears the text and the answer; new calendars (ids or names) or
  // a new zone while open restart the pause.
  void update(const Data& data);

  // Draws the overlay; changes nothing.
  ui::Node view(const Data& data);

 private:
  void changed(std::uint64_t probe);
  void ask();
  void clear();
  void close();
  ui::Node field();
  ui::Node answer(const nl::QueryAnswer& answer, const Data& data);
  ui::Node hitRow(const Json& hit, const Data& data);
  ui::Node eventRow(const Json& event, const Data& data);
  ui::Node slotRow(const nl::FreeSlot& slot, const Data& data);
  ui::Node focusable(ui::Node row, std::optional<std::string> eventId);
  void openEvent(const std::string& eventId);

  EventLoop& loop_;
  Actions actions_;
  bool wasOpen_ = false;
  std::string text_;
  std::vector<nl::CalendarCandidate> calendars_;  // as last drawn
  std::string timeZone_;
  std::optional<nl::QueryAnswer> answer_;
  ui::ListWindow rows_;  // where the page shows the answer's rows
  std::uint64_t counter_ = 0;
  TimerId pause_ = 0;
  RequestHandle request_;

  // The latency probe's view: the input that started the waiting pause, and
  // the one whose answer is shown with the time spent waiting for it (the
  // pause and the server's answer).
  using Clock = std::chrono::steady_clock;
  struct ProbedInput {
    std::uint64_t probe = 0;
    Clock::time_point at;
  };
  ProbedInput pendingInput_;
  std::uint64_t answeredInput_ = 0;
  Clock::duration waited_{};
  LifetimeGuard guard_;
};

}  // namespace elvane::screens
