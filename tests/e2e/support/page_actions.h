// Page actions for window tests: what a person does in the window (choose an
// option, type into a labelled field, press a button by its text) and what
// they read there, each waiting as a person would for the page to catch up.
//
//   ASSERT_TRUE(choose(web, "Provider", "caldav"));
//   ASSERT_TRUE(web.type(*field(web, "Username"), "alice"));
//   ASSERT_TRUE(clickButton(web, "Connect"));
//   EXPECT_TRUE(pageHas(web, "Connected."));
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {

// YYYYMMDD of the UTC day `days` from now.
inline std::string dayFromNow(int days) {
  std::time_t t = std::time(nullptr) + days * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y%m%d", &tm);
  return out;
}

// Picks an option of the <select> with this accessibility label, as a user does.
inline bool choose(WebDriverSession& web, const std::string& label, const std::string& value) {
  auto done = web.execute(
      "const s = document.querySelector(`select[aria-label='${arguments[0]}']`);"
      "if (!s) return false; s.value = arguments[1];"
      "s.dispatchEvent(new Event('change', {bubbles: true})); return true;",
      Json::array({label, value}));
  return done && *done == Json(true);
}

inline std::optional<Element> field(WebDriverSession& web, const std::string& label) {
  return web.waitForElement("[aria-label='" + label + "']");
}

inline bool clickButton(WebDriverSession& web, const std::string& text, const std::string& scope = "main") {
  std::optional<Element> found;
  bool seen = waitUntil([&] {
    for (const Element& b : web.findAll(scope + " button")) {
      if (web.text(b) == text) found = b;
    }
    return found.has_value();
  });
  return seen && web.click(*found);
}

// What a script returns when it is text; "" for anything else or a failure.
inline std::string pageText(WebDriverSession& web, const std::string& script) {
  auto value = web.execute(script);
  return value && value->is_string() ? value->get<std::string>() : "";
}

inline std::string mainText(WebDriverSession& web) {
  auto body = web.execute("return document.querySelector('main').textContent;");
  return body && body->is_string() ? body->get<std::string>() : "";
}

inline ::testing::AssertionResult pageHas(WebDriverSession& web, const std::string& text) {
  if (waitUntil([&] { return mainText(web).find(text) != std::string::npos; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" not in: " << mainText(web);
}

inline ::testing::AssertionResult pageLacks(WebDriverSession& web, const std::string& text) {
  if (waitUntil([&] { return mainText(web).find(text) == std::string::npos; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" still in: " << mainText(web);
}

// How a walk through rows (the titles the focus met, in order) went off the
// expected one: "" when it kept to it, else how many it met and the first
// out of order.
inline std::string walkMismatch(const Json& walked, const Json& expected) {
  if (walked == expected) return "";
  std::size_t same = 0;
  while (same < walked.size() && same < expected.size() && walked[same] == expected[same]) ++same;
  return "the walk met " + std::to_string(walked.size()) + " rows for " + std::to_string(expected.size()) +
         "; after " + std::to_string(same) + " in order came " +
         (same < walked.size() ? walked[same].dump() : "nothing") + " for " +
         (same < expected.size() ? expected[same].dump() : "nothing");
}

}  // namespace elvane::e2e
