// The user's own settings: the me record and the notification settings.
#include "server/api/service.h"

#include "server/api/service_impl.h"

namespace elvane::server {

// The me record.

ApiAnswer Service::me(const Caller& caller) {
  std::scoped_lock guard(impl_->lock);
  // Before any settings are stored the user is answered as an empty object, not null.
  Json user = impl_->records.setting("user").value_or(Json::object());
  return ApiAnswer{200,
                   Json{{"user", user}, {"scopes", caller.scopes}, {"linkable_providers", linkableProviders()}}};
}

// Fields left out of the body keep their stored values. The record is written only after every
// check has passed, so one bad field refuses the whole patch.
ApiAnswer Service::patchMe(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  return impl_->inBatch([&]() -> ApiAnswer {
    Json user = impl_->records.setting("user").value_or(Json::object());
    const Json before = user;
    // An explicit null has a meaning here, switching quiet hours off, so presence is tested rather
    // than value.
    if (body.contains("quiet_hours")) {
      const Json& quiet = body["quiet_hours"];
      if (quiet.is_null()) {
        user["quiet_hours"] = nullptr;
      } else {
        std::optional<std::string> start = textField(quiet, "start");
        std::optional<std::string> end = textField(quiet, "end");
        if (!start || !end || !isTimeOfDay(*start) || !isTimeOfDay(*end))
          return invalid("Quiet hours need a start and an end as HH:MM.");
        // Start and end are always replaced together; a patch can't move just one of them.
        user["quiet_hours"] = Json{{"start", *start}, {"end", *end}};
      }
    }
    if (hasField(body, "timezone")) {
      std::optional<std::string> zone = textField(body, "timezone");
      if (!zone || !isKnownZone(*zone)) return invalid("The time zone is not a known IANA zone name.");
      user["timezone"] = *zone;
    }
    if (hasField(body, "display_name")) {
      std::optional<std::string> name = textField(body, "display_name");
      if (!name || trim(*name).empty()) return invalid("The display name must be text.");
      user["display_name"] = trim(*name);
    }
    // Stored before the nags are planned again, so that planning finds the new quiet hours and
    // zone in the record.
    impl_->records.putSetting("user", user);
    // Compared by value: sending the same quiet hours again, or changing only the display name,
    // plans nothing anew.
    if (before["quiet_hours"] != user["quiet_hours"] || before["timezone"] != user["timezone"])
      impl_->planAllNags(before["timezone"] != user["timezone"]);
    return ApiAnswer{200, Json{{"user", user}}};
  });
}

// Notification settings. The ntfy access token is a secret: stored, never answered.

namespace {

// Builds the answer field by field instead of returning the stored record, so a field added to the
// settings stays hidden until it is added here.
Json settingsAnswer(RecordStore& records) {
  Json settings = records.setting("notifications").value_or(Json::object());
  Json out = Json::object();
  // On this non-const local copy, indexing a missing key yields null, so settings never stored and
  // ntfy switched off both answer null.
  if (settings["ntfy"].is_object()) {
    Json ntfy = settings["ntfy"];
    // Clients learn only whether a token is stored, never its text.
    ntfy["token_set"] = records.secret("ntfy_token").has_value();
    out["ntfy"] = ntfy;
  } else {
    out["ntfy"] = nullptr;
  }
  out["digest"] = settings["digest"];
  out["delivery"] = deliveryAnswer(records);
  return out;
}

bool isHttpAddress(const std::string& url) {
  std::string lower = lowerAscii(url);
  return (lower.rfind("http://", 0) == 0 && lower.size() > 7) ||
         (lower.rfind("https://", 0) == 0 && lower.size() > 8);
}

bool isTopicName(const std::string& topic) {
  if (topic.empty() || topic.size() > 64) return false;
  for (char c : topic) {
    // Plain ASCII ranges, so the result doesn't depend on the locale and accented letters are
    // refused.
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

ApiAnswer Service::notificationSettings() {
  // Settings, token state and delivery state are read under one hold of the lock, so they belong
  // together.
  std::scoped_lock guard(impl_->lock);
  return ApiAnswer{200, settingsAnswer(impl_->records)};
}

ApiAnswer Service::patchNotificationSettings(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  return impl_->inBatch([&]() -> ApiAnswer {
    RecordStore& records = impl_->records;
    Json settings = records.setting("notifications").value_or(Json::object());
    // Kept for notificationsChanged, which is given the settings from before and after the patch.
    const Json before = settings;
    if (body.contains("ntfy")) {
      const Json& ntfy = body["ntfy"];
      if (ntfy.is_null()) {
        settings["ntfy"] = nullptr;
        // Switching ntfy off also forgets its token, so turning it on again needs the token sent
        // anew.
        records.putSecret("ntfy_token", std::nullopt);
      } else {
        std::optional<std::string> base = textField(ntfy, "base_url");
        std::optional<std::string> topic = textField(ntfy, "topic");
        if (!base || !isHttpAddress(trim(*base)))
          return invalid("The ntfy server must be an http or https address.");
        if (!topic || !isTopicName(trim(*topic)))
          return invalid("The ntfy topic may use letters, digits, \"-\" and \"_\" (at most 64).");
        // ntfy is replaced as a whole, so address and topic must both be sent even when only one
        // changes.
        settings["ntfy"] = Json{{"base_url", trim(*base)}, {"topic", trim(*topic)}};
        // Null removes the stored token and a non-empty text replaces it; a missing or empty one
        // leaves it as it is, so a client that only knows token_set can save the other fields.
        if (ntfy.contains("token")) {
          if (ntfy["token"].is_null()) {
            records.putSecret("ntfy_token", std::nullopt);
          } else if (ntfy["token"].is_string() && !ntfy["token"].get<std::string>().empty()) {
            records.putSecret("ntfy_token", ntfy["token"].get<std::string>());
          } else if (!ntfy["token"].is_string()) {
            // A refusal inside the batch takes back whatever was written before it.
            return invalid("The ntfy access token must be text.");
          }
        }
      }
    }
    if (hasField(body, "digest")) {
      const Json& digest = body["digest"];
      if (!digest.is_object()) return invalid("The digest must be an object.");
      // Unlike ntfy, the digest is merged: with enabled true and time 08:00 stored, a patch of
      // only time 07:30 leaves enabled true.
      Json next = settings["digest"].is_object() ? settings["digest"] : Json::object();
      if (digest.contains("enabled")) {
        if (!digest["enabled"].is_boolean()) return invalid("digest.enabled must be true or false.");
        next["enabled"] = digest["enabled"];
      }
      if (digest.contains("time")) {
        if (!digest["time"].is_string() || !isTimeOfDay(digest["time"].get<std::string>()))
          return invalid("digest.time must be HH:MM.");
        next["time"] = digest["time"];
      }
      if (digest.contains("send_when_empty")) {
        if (!digest["send_when_empty"].is_boolean())
          return invalid("digest.send_when_empty must be true or false.");
        next["send_when_empty"] = digest["send_when_empty"];
      }
      settings["digest"] = next;
    }
    records.putSetting("notifications", settings);
    // The token is not part of the settings, so comparing before and after can't show that it
    // changed; the last argument says that ntfy was sent at all.
    impl_->notificationsChanged(before, settings, body.contains("ntfy"));
    return ApiAnswer{200, settingsAnswer(records)};
  });
}

}  // namespace elvane::server
