/*
 * Keeps an editable draft of the notification settings and draws it as a form. update() must run
 * before view(): it fills form_ once per visit, and view() only reads it. Field handlers write
 * into form_ through changing(), which also drops the outcome of the last save. Save and the test
 * ping go out through the shell's actions, and their answers come back through answers_, which a
 * new visit revokes so that a late answer cannot reach the new form.
 */
#include "client/screens/notification_settings_view.h"

#include <utility>

#include "client/core/civil_time.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "client/screens/service_presets.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

NotificationForm notificationFormFrom(const NotificationData& data) {
  NotificationForm form;
  form.ntfyBaseUrl = textOr(data.ntfy, "base_url", kPublicNtfyServer);
  form.ntfyTopic = textOr(data.ntfy, "topic");
  form.digestEnabled = boolOr(data.digest, "enabled", false);
  // Unlike the quiet hours, the digest time has no default here, so a record without one leaves
  // the field empty.
  form.digestTime = textOr(data.digest, "time");
  form.digestWhenEmpty = boolOr(data.digest, "send_when_empty", false);
  // Quiet hours count as on exactly when their record is an object; a failed request and a null
  // record both give off. The two times still get values, so ticking the box later shows a usable
  // range.
  const Json* quiet = data.quietHours && data.quietHours->is_object() ? &*data.quietHours : nullptr;
  form.quietOn = quiet != nullptr;
  form.quietStart = textOr(quiet, "start", "22:00");
  form.quietEnd = textOr(quiet, "end", "07:00");
  return form;
}

NotificationSettingsView::NotificationSettingsView(Actions actions) : actions_(std::move(actions)) {}

// The wrapper takes whatever arguments the event brings, so one helper serves text fields (a
// string) and checkboxes (a PageEvent). Its return type is deduced, so this definition must stay
// above its uses. Only status_ is cleared; the outcome of a test ping stays, as that ping does not
// depend on the draft.
template <typename Fn>
auto NotificationSettingsView::changing(Fn fn) {
  return [this, fn = std::move(fn)](auto&&... args) {
    status_.reset();
    fn(std::forward<decltype(args)>(args)...);
  };
}

void NotificationSettingsView::update(const Data& data) {
  // visit_ starts out empty, so the first update() counts as a new visit whatever its number is.
  if (visit_ != data.visit) {  // a new visit: the form fills again from what is loaded
    visit_ = data.visit;
    form_.reset();
    status_.reset();
    testStatus_.reset();
    answers_.revoke();
  }
  // The test of form_ protects what the user has typed: without it, each later load would
  // overwrite the draft.
  if (!form_ && data.server) form_ = notificationFormFrom(*data.server);
}

Node NotificationSettingsView::view(const Data& data) {
  // The helpers below dereference form_ without checking it, so this return has to come before
  // them.
  if (!form_) return el("p").cls("empty").text("Loading\xE2\x80\xA6");

  // The form can be filled while data.server is none again, as during a reload. The draft is then
  // still drawn, with the token taken as not set and no delivery line.
  bool tokenSet = data.server && boolOr(data.server->ntfy, "token_set", false);
  return ui::fragment().add({
      el("h2").text("Notifications"),
      ntfyFields(tokenSet),
      delivery(data.server ? data.server->delivery : Json(nullptr), data.timeZone),
      testRow(),
      quietHours(),
      digest(),
      saveRow(),
  });
}

// The reference f only supplies the values to draw. Handlers run later and reach the draft through
// this, so they write to the form_ of that moment.
Node NotificationSettingsView::ntfyFields(bool tokenSet) {
  NotificationForm& f = *form_;
  return ui::fragment().add({
      el("h2").text("Phone and desktop pings (ntfy)"),
      el("div").cls("attach").add({
          el("input")
              .attr("type", "text")
              .label("ntfy server")
              .value(f.ntfyBaseUrl)
              .onInput(changing([this](const std::string& v) { form_->ntfyBaseUrl = v; })),
          el("input")
              .attr("type", "text")
              .label("ntfy topic")
              .attr("placeholder", "Topic (leave empty to turn ntfy off)")
              .value(f.ntfyTopic)
              .onInput(changing([this](const std::string& v) { form_->ntfyTopic = v; })),
          el("input")
              .attr("type", "password")
              .attr("autocomplete", "off")
              .label("ntfy access token")
              .attr("placeholder",
                    tokenSet ? "Token saved. Type to replace." : "Access token (only for protected topics)")
              .setValue(f.ntfyToken, tokenRevision_)
              .onInput(changing([this](const std::string& v) { form_->ntfyToken = v; })),
      }),
  });
}

// An error wins over a sent time: with both present, only the warning shows. With no error and no
// readable time, the result is an empty fragment.
Node NotificationSettingsView::delivery(const Json& delivery, const std::string& timeZone) {
  std::string error = textOr(delivery, "last_error");
  if (!error.empty()) return el("p").cls("warn").text("ntfy refused the last ping: " + error);
  std::optional<std::int64_t> sent = parseInstant(textOr(delivery, "last_sent_at"));
  if (!sent) return ui::fragment();
  return el("p").cls("mut").text("Last ping sent " + formatDateTime(*sent, timeZone));
}

Node NotificationSettingsView::testRow() {
  Node row = el("div").cls("row").add(
      el("button").attr("type", "button").text("Send a test ping").onClick([this] { sendTestPing(); }));
  if (testStatus_) row.add(el("span").cls(testStatus_->ok ? "mut" : "warn").role("status").text(testStatus_->text));
  return row;
}

// Without a handler nothing changes, so "Sending…" never appears for a ping that nobody sends.
void NotificationSettingsView::sendTestPing() {
  if (!actions_.onTestPing) return;
  // Set before the call, so that an answer arriving during it is not overwritten. The true only
  // selects the muted style; it does not mean that the ping went out.
  testStatus_ = Status{"Sending\xE2\x80\xA6", true};
  actions_.onTestPing(answers_.wrap([this](std::optional<Result<void>> result) {
    // No answer means no outcome to report, so the "Sending…" text is taken away again.
    if (!result) {
      testStatus_.reset();
      return;
    }
    testStatus_ =
        *result ? Status{"ntfy accepted the test ping.", true} : Status{result->error().message, false};
  }));
}

// The time fields are drawn only while the box is ticked, but their values stay in form_. Set
// 23:00, untick and tick again, and 23:00 is back; a save made in between still carries it, with
// quietOn false.
Node NotificationSettingsView::quietHours() {
  NotificationForm& f = *form_;
  Node block = ui::fragment().add({
      el("h2").text("Quiet hours"),
      el("label").add({
          el("input")
              .attr("type", "checkbox")
              .flag("checked", f.quietOn)
              .onChange(changing([this](const ui::PageEvent& e) { form_->quietOn = e.checked; })),
          ui::text(" Don't nag me during quiet hours"),
      }),
  });
  if (!f.quietOn) return block;
  return std::move(block).add(el("div").cls("row").add({
      el("input")
          .attr("type", "time")
          .label("Quiet from")
          .value(f.quietStart)
          .onInput(changing([this](const std::string& v) { form_->quietStart = v; })),
      el("span").cls("mut").text("to"),
      el("input")
          .attr("type", "time")
          .label("Quiet until")
          .value(f.quietEnd)
          .onInput(changing([this](const std::string& v) { form_->quietEnd = v; })),
  }));
}

// Works like quietHours(): unticking hides the time and the second checkbox but keeps both values
// in the draft.
Node NotificationSettingsView::digest() {
  NotificationForm& f = *form_;
  Node block = ui::fragment().add({
      el("h2").text("Morning digest"),
      el("label").add({
          el("input")
              .attr("type", "checkbox")
              .flag("checked", f.digestEnabled)
              .onChange(changing([this](const ui::PageEvent& e) { form_->digestEnabled = e.checked; })),
          ui::text(" Send a daily digest"),
      }),
  });
  if (!f.digestEnabled) return block;
  return std::move(block).add(el("div").cls("row").add({
      el("input")
          .attr("type", "time")
          .label("Digest time")
          .value(f.digestTime)
          .onInput(changing([this](const std::string& v) { form_->digestTime = v; })),
      el("label").add({
          el("input")
              .attr("type", "checkbox")
              .flag("checked", f.digestWhenEmpty)
              .onChange(changing([this](const ui::PageEvent& e) { form_->digestWhenEmpty = e.checked; })),
          ui::text(" Send it even when there's nothing to report"),
      }),
  }));
}

Node NotificationSettingsView::saveRow() {
  Node row = el("div").cls("row").attr("style", "margin-top:12px").add(
      el("button").attr("type", "button").text("Save").onClick([this] { save(); }));
  if (status_) row.add(el("span").cls(status_->ok ? "mut" : "warn").role("status").text(status_->text));
  return row;
}

// onSave gets a reference to the live draft, so a handler that needs the values after it returns
// must keep its own copy.
void NotificationSettingsView::save() {
  if (!form_ || !actions_.onSave) return;
  actions_.onSave(*form_, answers_.wrap([this](std::optional<Result<void>> result) {
    // form_ is tested again because the answer may come later, and the success path writes into
    // it.
    if (!result || !form_) return;
    if (!*result) {
      status_ = Status{result->error().message, false};
      return;
    }
    status_ = Status{"Saved.", true};
    // Emptied so that the next save does not send the same token again unless it is retyped. The
    // revision goes up with it because setValue() takes the two together.
    form_->ntfyToken.clear();
    ++tokenRevision_;
  }));
}

}  // namespace elvane::screens
