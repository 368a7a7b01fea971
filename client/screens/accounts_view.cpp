/*
 * Builds the accounts screen: changes that did not reach the calendar, the linked accounts and the
 * form that adds one. Input handlers write straight into the view's members, which complete checks
 * and request copies when connect runs. The work itself is left to the callbacks in Actions, which
 * are tested before use because they may be unset; their answers change busy_, message_ and
 * awaitingDisconnect_ for the next drawing. view does not call update, so a caller must run update
 * first for a new linkable list to move the preselected provider. Many handlers capture this, so
 * the view has to outlive the nodes it returns.
 */
#include "client/screens/accounts_view.h"

#include <algorithm>
#include <utility>

#include "client/core/records.h"
#include "client/screens/form_controls.h"
#include "client/screens/locale_format.h"
#include "client/screens/service_presets.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

namespace {

// Each provider: its value in the request, its label in the choice, its name in a sentence.
struct Provider {
  const char* value;
  const char* label;
  const char* name;
};
// The order counts twice: it is the order of the choice, and update takes the first linkable
// entry.
constexpr Provider kProviders[] = {{"google", "Google", "Google"},
                                   {"microsoft", "Microsoft", "Microsoft"},
                                   {"caldav", "CalDAV (iCloud, Yahoo, AOL, \xE2\x80\xA6)", "CalDAV"},
                                   {"ics", "ICS feed (read-only)", "ICS feed"}};

// request and providerFields treat whatever is neither caldav nor ics as a browser sign-in, so a
// new provider needs a change there as well as here.
bool browserSignIn(const std::string& provider) { return provider == "google" || provider == "microsoft"; }

std::string providerName(const std::string& provider) {
  for (const Provider& p : kProviders)
    if (provider == p.value) return p.name;
  // An unknown value comes back unchanged, so addForm can still name a provider that the table
  // lacks.
  return provider;
}

// No list means no known limit, so every provider passes; an empty list means none does.
bool linkable(const std::string& provider, const std::optional<std::vector<std::string>>& linkable) {
  return !linkable || std::find(linkable->begin(), linkable->end(), provider) != linkable->end();
}

// With position 0, rfind tests only the start of the text instead of searching all of it.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::string syncedText(RecordValue account) {
  std::optional<std::string> at = textField(account, "last_synced_at");
  std::optional<std::int64_t> ms = at ? parseInstant(*at) : std::nullopt;
  // A missing time and an unreadable one both end here.
  if (!ms) return "not synced yet";
  return "synced " + formatDateTime(*ms, "");
}

}  // namespace

std::string accountStatusLabel(const std::string& status) {
  if (status == "active") return "Connected";
  if (status == "reauth_required") return "Needs sign-in again";
  if (status == "disabled") return "Disabled";
  return status;
}

std::string writeKindLabel(const std::string& kind) {
  if (kind == "create") return "Create";
  if (kind == "update") return "Edit";
  if (kind == "delete") return "Delete";
  if (kind == "split") return "Change to this and following events";
  return kind;
}

// Service and address start from the same preset, so the form opens with a matching pair. This
// relies on caldavPresets() holding at least one entry.
AccountsView::AccountsView(Actions actions)
    : actions_(std::move(actions)),
      preset_(caldavPresets().front().id),
      serverUrl_(caldavPresets().front().address) {}

// Copies only the chosen provider's fields. The members keep their values when the provider
// changes, so a password typed for CalDAV stays out of a later Google request.
ConnectRequest AccountsView::request(const std::string& returnTo) const {
  ConnectRequest request;
  request.provider = provider_;
  if (provider_ == "caldav") {
    request.flavor = preset_;
    request.serverUrl = serverUrl_;
    request.username = username_;
    request.password = password_;
  } else if (provider_ == "ics") {
    request.url = feedUrl_;
    request.name = feedName_;
  } else {
    request.returnTo = returnTo;
  }
  return request;
}

// Tests for empty text only, so a single space counts as filled in. The feed's name is optional
// and not checked.
bool AccountsView::complete() const {
  if (provider_ == "caldav") return !serverUrl_.empty() && !username_.empty() && !password_.empty();
  if (provider_ == "ics") return !feedUrl_.empty();
  return true;
}

Node AccountsView::view(const Data& data) {
  Node page = ui::fragment();
  if (!data.writes.empty()) page.add(pendingWrites(data));
  if (data.notice) {
    page.add(el("p").cls(data.notice->failed ? "warn" : "mut").role("status").text(data.notice->text));
  }
  page.add({el("h2").text("Accounts"), accountList(data), el("h2").text("Add an account")});
  page.add(addForm(data));
  return page;
}

Node AccountsView::pendingWrites(const Data& data) const {
  Node list = el("ul");
  for (const Record& record : data.writes) {
    RecordValue write = *record;
    std::string eventTitle = data.eventTitle ? data.eventTitle(textOr(write, "event_id")) : "an event";
    // Any state other than "conflict" is worded as a rejection.
    std::string why = textOr(write, "state") == "conflict" ? "Changed on the calendar meanwhile" : "Rejected";
    why += ": " + textOr(objectField(write, "error"), "message");
    list.add(el("li").key("write-" + textOr(write, "id")).add({
        el("span").add({ui::text(writeKindLabel(textOr(write, "kind")) + ": \xE2\x80\x9C"), ui::isolated(eventTitle),
                        ui::text("\xE2\x80\x9D")}),
        el("span").cls("mut").add(ui::isolated(why)),
        el("button").attr("type", "button").text("Retry").onClick([record, onDecide = actions_.onDecide] {
          // The handler owns copies of the record and the callback, so it does not refer back into
          // data after the drawing.
          if (onDecide) onDecide(record, "retry");
        }),
        el("button").attr("type", "button").text("Keep calendar's version").onClick([record, onDecide = actions_.onDecide] {
          // Keeping the calendar's version means cancelling the local change, hence the word
          // passed on.
          if (onDecide) onDecide(record, "cancel");
        }),
    }));
  }
  return el("div").cls("orphans").role("alert").add({
      el("h2").text("Changes that didn't reach the calendar \xC2\xB7 " + std::to_string(data.writes.size())),
      el("p").cls("mut").text("Retry sends your version. Keep the calendar's version drops your change."),
      std::move(list),
  });
}

Node AccountsView::accountList(const Data& data) {
  Node list = el("ul").cls("rules");
  if (data.accounts.empty()) return list.add(el("li").cls("mut").text("No accounts linked yet."));
  for (const RecordMap::Entry& entry : data.accounts) list.add(accountLine(entry.record).key("account-" + std::string(entry.id)));
  return list;
}

Node AccountsView::accountLine(const Record& account) {
  RecordValue a = *account;
  std::string id = recordId(a);
  std::string title = textOr(a, "display_name");
  // An account without a display name is listed under its external id.
  if (title.empty()) title = textOr(a, "external_account_id");
  std::string status = textOr(a, "status");
  // Only one id is held, so arming a second account takes the first back to plain "Disconnect".
  // With nothing armed, the empty optional equals no id.
  bool confirming = awaitingDisconnect_ == id;

  // Disconnecting takes two clicks: the first only stores the id, and the button drawn for that id
  // then calls disconnect.
  Node disconnect = el("button").attr("type", "button");
  if (confirming) {
    disconnect.cls("danger")
        .text("Confirm disconnect")
        .onClick([this, account] { this->disconnect(account); })
        .onKeyDown([this](const ui::PageEvent& e) {
          if (e.key == "Escape") disarm();
        });
  } else {
    disconnect.text("Disconnect").onClick([this, id] {
      // Stored before onArm is called, so a redraw started from there already shows the confirm
      // button.
      awaitingDisconnect_ = id;
      if (actions_.onArm) actions_.onArm();
    });
  }
  return el("li").add({
      ui::isolated(title),
      el("span").cls("tag").add(ui::isolated(textOr(a, "provider"))),
      el("span").cls(status == "active" ? "mut" : "warn").text(accountStatusLabel(status)),
      el("span").cls("mut").text(syncedText(a)),
      el("button").attr("type", "button").text("Sync now").onClick([account, onSync = actions_.onSync] {
        if (onSync) onSync(account);
      }),
      std::move(disconnect),
  });
}

// Moves the preselection to a provider the server can link, until the user picks one. With
// "google" selected and a list of "ics" and "caldav", the result is "caldav", because table order
// decides and not list order. If nothing matches, the provider stays and addForm shows its
// warning.
void AccountsView::update(const Data& data) {
  if (providerPicked_ || !data.linkable || linkable(provider_, data.linkable)) return;
  for (const Provider& p : kProviders) {
    if (!linkable(p.value, data.linkable)) continue;
    provider_ = p.value;
    return;
  }
}

Node AccountsView::addForm(const Data& data) {
  std::vector<std::pair<std::string, std::string>> providers;
  // Providers the server can't link are offered too; choosing one replaces the fields with an
  // explanation.
  for (const Provider& p : kProviders) providers.emplace_back(p.value, p.label);
  bool browser = browserSignIn(provider_);
  bool canLink = linkable(provider_, data.linkable);
  Node form = el("div").cls("attach rule-form");
  form.add(choice("Provider", provider_, providers, [this](const std::string& v) {
    provider_ = v;
    // From now on update leaves the choice alone, even if the server can't link it.
    providerPicked_ = true;
  }));
  if (canLink) {
    form.add(providerFields());
  } else {
    std::string others;
    // The list is present here, since linkable fails only when there is one. For "caldav" and
    // "ics" this builds "CalDAV, ICS feed"; an empty list drops the second sentence.
    for (const std::string& provider : *data.linkable) others += (others.empty() ? "" : ", ") + providerName(provider);
    form.add(el("p").cls("warn").role("note").text("This server can't link " + providerName(provider_) + " accounts." +
                                                   (others.empty() ? "" : " It can link: " + others + ".")));
  }
  form.add(el("button")
               .attr("type", "button")
               .flag("disabled", busy_ || !canLink || !complete())
               .text(browser ? "Continue" : "Connect")
               .onClick([this, returnTo = data.returnTo] { connect(returnTo); }));
  if (message_) {
    // The style hangs on the message's first word, so the success text set in connect must go on
    // starting with "Connected".
    form.add(el("p").cls(startsWith(*message_, "Connected") ? "mut" : "warn").role("status").text(*message_));
  }
  return form;
}

Node AccountsView::providerFields() {
  if (provider_ == "caldav") {
    std::vector<std::pair<std::string, std::string>> services;
    for (const CaldavPreset& p : caldavPresets()) services.emplace_back(p.id, p.displayName);
    return ui::fragment().add({
        choice("Service", preset_, services,
               [this](const std::string& v) {
                 // Choosing a service overwrites the address, including one typed by hand. The
                 // revision goes up here but not on typing, which tells a replaced address from
                 // the user's own input.
                 const CaldavPreset& chosen = caldavPreset(v);
                 preset_ = chosen.id;
                 serverUrl_ = chosen.address;
                 ++serverRevision_;
               }),
        el("input")
            .attr("type", "text")
            .label("Server URL")
            .attr("placeholder", "https://\xE2\x80\xA6")
            .attr("spellcheck", "false")
            .setValue(serverUrl_, serverRevision_)
            .onInput([this](const std::string& v) { serverUrl_ = v; }),
        el("input")
            .attr("type", "text")
            .label("Username")
            .attr("autocomplete", "off")
            .attr("spellcheck", "false")
            .value(username_)
            .onInput([this](const std::string& v) { username_ = v; }),
        el("input")
            .attr("type", "password")
            .label("App password")
            .attr("autocomplete", "off")
            .setValue(password_, passwordRevision_)
            .onInput([this](const std::string& v) { password_ = v; }),
        el("p").cls("mut").text(std::string(caldavPreset(preset_).usernameHint)),
    });
  }
  if (provider_ == "ics") {
    return ui::fragment().add({
        el("input")
            .attr("type", "text")
            .label("Feed URL")
            .attr("placeholder", "https://\xE2\x80\xA6/calendar.ics")
            .attr("spellcheck", "false")
            .value(feedUrl_)
            .onInput([this](const std::string& v) { feedUrl_ = v; }),
        el("input")
            .attr("type", "text")
            .label("Name")
            .attr("placeholder", "Name (optional)")
            .value(feedName_)
            .onInput([this](const std::string& v) { feedName_ = v; }),
    });
  }
  // Reached for browser sign-ins only, so there are no fields to fill in.
  std::string name = provider_ == "microsoft" ? "Microsoft" : "Google";
  return el("p").cls("mut").text("You'll sign in with " + name + " and come back here.");
}

void AccountsView::connect(const std::string& returnTo) {
  // busy_ allows one request at a time; it is cleared when the answer arrives.
  if (busy_ || !complete() || !actions_.onConnect) return;
  // Set before the call: if the answer came before onConnect returned, setting it afterwards would
  // leave the form blocked.
  busy_ = true;
  message_.reset();
  actions_.onConnect(request(returnTo), answers_.wrap([this](std::optional<Result<AccountLink>> result) {
    busy_ = false;
    // No answer at all frees the form and shows no message, as the old one was reset above.
    if (!result) return;
    if (!*result) {
      // The password is kept on failure, so the user can correct another field and try again.
      message_ = result->error().message;
      return;
    }
    const AccountLink& link = **result;
    // A redirect means the account is not linked yet; the user still has to sign in at that
    // address.
    if (link.kind == "redirect") {
      if (!actions_.openUrl) return;
      actions_.openUrl(link.url, answers_.wrap([this](std::optional<std::string> error) {
        // A browser that did not open leaves nothing to finish: say why instead.
        message_ = error ? "Couldn't open the browser: " + *error
                         : "Finish signing in in your browser; this window updates when you return.";
      }));
      return;
    }
    message_ = "Connected. Choose which calendars to read in Calendars.";
    // The password is dropped once the account is linked. The new revision goes with it so that
    // the input is emptied too, not just the member.
    password_.clear();
    ++passwordRevision_;
  }));
}

// The button stays armed until the answer arrives, and is then disarmed on success and failure
// alike. An error shares message_ with connect, so it appears below the add form.
void AccountsView::disconnect(const Record& account) {
  if (!actions_.onDisconnect) return;
  actions_.onDisconnect(account, answers_.wrap([this](std::optional<Result<void>> result) {
    awaitingDisconnect_.reset();
    if (result && !*result) message_ = result->error().message;
  }));
}

}  // namespace elvane::screens
