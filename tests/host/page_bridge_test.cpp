/*
 * Checks the way from a message text sent by the page to a typed event, and the script text that
 * carries HTML back. parsePageMessage yields either an event or an error text, and PageBridge adds
 * a check of the sender to that. An accepted message goes to the sink, except for an external
 * link, which goes to the platform. The bridge tests share a fixture whose platform, sink and log
 * record what reaches them, so a refusal shows as empty records and a higher refusal count.
 */
#include "host/page_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "client/core/json.h"
#include "host/page_message.h"

namespace elvane::host {
namespace {

using Kind = ui::PageEvent::Kind;

TEST(PageMessageTest, ReadsEveryMessageType) {
  // Handler 0 and an empty value are what the event holds when the message has no such field, as
  // with "ready".
  struct Case {
    const char* text;
    Kind kind;
    std::uint64_t handler;
    const char* value;
  } cases[] = {
      {R"({"type":"ready"})", Kind::Ready, 0, ""},
      {R"({"type":"click","handler":17})", Kind::Click, 17, ""},
      {R"({"type":"input","handler":18,"value":"dentist"})", Kind::Input, 18, "dentist"},
      {R"({"type":"change","handler":19,"value":"on","checked":true})", Kind::Change, 19, "on"},
      {R"({"type":"keydown","handler":20,"key":"Enter","shift":true,"ctrl":false,"alt":false,"meta":false,"value":"x"})",
       Kind::KeyDown, 20, "x"},
      {R"({"type":"focusout","handler":21,"value":"y"})", Kind::FocusOut, 21, "y"},
      {R"({"type":"submit","handler":22})", Kind::Submit, 22, ""},
      {R"({"type":"viewport","handler":23,"top":-12.5,"height":640,"rowHeight":36.25,"value":"task-t9"})",
       Kind::Viewport, 23, "task-t9"},
      {R"({"type":"command","value":"search"})", Kind::Command, 0, "search"},
      {R"({"type":"command","value":"quick-add"})", Kind::Command, 0, "quick-add"},
      {R"({"type":"command","value":"shortcuts"})", Kind::Command, 0, "shortcuts"},
      {R"({"type":"open-external","value":"https://example.com/"})", Kind::OpenExternal, 0,
       "https://example.com/"},
  };
  for (const Case& c : cases) {
    PageMessage message = parsePageMessage(c.text);
    // Stops the test here, because the lines below dereference the event.
    ASSERT_TRUE(message.event) << c.text << ": " << message.error;
    EXPECT_EQ(message.event->kind, c.kind) << c.text;
    EXPECT_EQ(message.event->handler, c.handler) << c.text;
    EXPECT_EQ(message.event->value, c.value) << c.text;
  }
  // The checks from here on pick rows by index: 2 is input, 3 change, 4 keydown and 7 viewport. A
  // row inserted above them shifts these numbers.
  PageMessage key = parsePageMessage(cases[4].text);
  EXPECT_EQ(key.event->key, "Enter");
  EXPECT_TRUE(key.event->shift);
  EXPECT_TRUE(parsePageMessage(cases[3].text).event->checked);
  // A message without a probe reads as 0, while a negative or quoted probe is refused in the next
  // test.
  EXPECT_EQ(parsePageMessage(cases[2].text).event->probe, 0u);
  EXPECT_EQ(parsePageMessage(R"({"type":"input","handler":18,"value":"d","probe":7})").event->probe, 7u);
  const ui::PageEvent viewport = *parsePageMessage(cases[7].text).event;
  // Exact comparison works because -12.5 and 36.25 are sums of powers of two and have exact binary
  // forms. A negative top is valid, unlike a negative height or rowHeight.
  EXPECT_EQ(viewport.top, -12.5);
  EXPECT_EQ(viewport.height, 640);
  EXPECT_EQ(viewport.rowHeight, 36.25);
}

// The rows vary one thing at a time. A handler must be a positive whole number, so 0, -3, "17" and
// 1.5 all fail. Viewport numbers also have a range: a top of 1e300 is well-formed JSON but still
// refused. A command must be a known name, so "quit" fails where "search" passes.
TEST(PageMessageTest, RefusesWhatIsNotTheProtocol) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"("click")",
      R"({})",
      R"({"type":5})",
      R"x({"type":"eval","value":"alert(1)"})x",
      R"({"type":"window.show","label":"main"})",
      R"({"type":"click"})",
      R"({"type":"click","handler":0})",
      R"({"type":"click","handler":-3})",
      R"({"type":"click","handler":"17"})",
      R"({"type":"click","handler":1.5})",
      R"({"type":"input","handler":3,"value":7})",
      R"({"type":"change","handler":3,"checked":"yes"})",
      R"({"type":"input","handler":3,"value":"d","probe":-1})",
      R"({"type":"input","handler":3,"value":"d","probe":"7"})",
      R"({"type":"latency","overlay":"Quick add","input":1,"ms":2.5,"waited":0})",
      R"({"type":"viewport","top":0,"height":640})",
      R"({"type":"viewport","handler":23,"top":"0"})",
      R"({"type":"viewport","handler":23,"top":1e300})",
      R"({"type":"viewport","handler":23,"height":-1})",
      R"({"type":"viewport","handler":23,"rowHeight":-36})",
      R"({"type":"command","value":"quit"})",
      R"({"type":"command"})",
      R"({"type":"open-external"})",
  };
  for (const char* text : cases) {
    PageMessage message = parsePageMessage(text);
    EXPECT_FALSE(message.event) << text;
    EXPECT_FALSE(message.error.empty()) << text;
  }
  EXPECT_FALSE(parsePageMessage(std::string(kMaxPageMessageBytes + 1, ' ')).event);
}

// Quotes, backslashes and newlines must be escaped, since a raw newline or quote would end the
// script's string literal early. The leading && makes the script do nothing while the page has no
// elvaneBridge. In the last check the literals are split because a hex escape takes in all hex
// digits after it, and "b" is one.
TEST(PageMessageTest, RenderScriptCarriesTheHtmlAsOneStringLiteral) {
  EXPECT_EQ(
      renderScript("<p class=\"x\">a\\b</p>\n</script>"),
      "window.elvaneBridge&&window.elvaneBridge.render(\"<p class=\\\"x\\\">a\\\\b</p>\\n</script>\");");
  EXPECT_EQ(renderRegionScript("overlay", "<p>\"a\"</p>"),
            "window.elvaneBridge&&window.elvaneBridge.render(\"<p>\\\"a\\\"</p>\",\"overlay\");");
  // Bytes that are not UTF-8 do not break the render.
  EXPECT_NE(renderScript("a\xff"
                         "b")
                .find("a\xef\xbf\xbd"
                      "b"),
            std::string::npos);
}

// openExternal records the address and then always answers with an error, so one call shows both
// that the platform was asked and what the bridge does with a refusal. The other completions get
// nullopt, meaning no error.
class RecordingPlatform : public Platform {
 public:
  std::string kind() const override { return "desktop"; }
  std::string oauthReturnUrl() const override { return "elvane://oauth-done"; }
  void openExternal(const std::string& url, Completion done) override {
    opened.push_back(url);
    done("Not allowed to open url " + url);
  }
  void onDeepLink(std::function<void(const std::string&)>, Completion done) override { done(std::nullopt); }
  void registerQuickAddHotkey(std::function<void()>, Completion done) override { done(std::nullopt); }
  QuickAddShortcut quickAddShortcut() const override { return {}; }
  void onLaunchCommand(std::function<void(const std::string&)>, Completion done) override {
    done(std::nullopt);
  }
  std::vector<std::string> opened;
};

class RecordingSink : public ui::PageEventSink {
 public:
  // Stores a copy, so the events can be read after receive() has returned.
  void handlePageEvent(const ui::PageEvent& event) override { events.push_back(event); }
  std::vector<ui::PageEvent> events;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // The log line arrives as a string_view, and emplace_back copies it into a string that the test
  // can keep.
  PageBridgeTest()
      : bridge("elvane-app://main/", platform, [this](std::string_view line) { log.emplace_back(line); }) {
    bridge.setSink(&sink);
  }

  // The two flags stand for the right window and the main frame; the refusal table below turns
  // each off in turn.
  static MessageSender fromPage(std::string uri = "elvane-app://main/index.html") {
    return MessageSender{true, true, std::move(uri)};
  }

  RecordingPlatform platform;
  RecordingSink sink;
  std::vector<std::string> log;
  // Declared last, so the platform, sink and log it uses are built before it and destroyed after
  // it.
  PageBridge bridge;
};

TEST_F(PageBridgeTest, DeliversProtocolMessagesFromTheEmbeddedPage) {
  EXPECT_TRUE(bridge.receive(fromPage(), R"({"type":"ready"})"));
  // Another path and a query are accepted, as long as the address begins with the one given to the
  // bridge.
  EXPECT_TRUE(bridge.receive(fromPage("elvane-app://main/agenda?x=1"), R"({"type":"click","handler":4})"));
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].kind, Kind::Ready);
  EXPECT_EQ(sink.events[1].handler, 4u);
  EXPECT_TRUE(log.empty());
}

// The first seven rows fail on the sender and carry well-formed messages, so the sender alone
// decides. The look-alike host differs from the bridge's address where a "." stands in place of
// the final "/". The last two rows have a good sender and a bad text.
TEST_F(PageBridgeTest, RefusesOtherSendersAndMessagesAndChangesNothing) {
  struct Case {
    const char* name;
    MessageSender sender;
    const char* text;
  } cases[] = {
      {"another window", {false, true, "elvane-app://main/index.html"}, R"({"type":"click","handler":1})"},
      {"a subframe", {true, false, "elvane-app://main/index.html"}, R"({"type":"click","handler":1})"},
      {"remote page", fromPage("https://evil.example/"), R"({"type":"click","handler":1})"},
      {"look-alike host", fromPage("elvane-app://main.evil/"), R"({"type":"click","handler":1})"},
      {"deep-link scheme", fromPage("elvane://main/"), R"({"type":"click","handler":1})"},
      {"blank page", fromPage("about:blank"), R"({"type":"open-external","value":"https://x.example/"})"},
      {"no address", fromPage(""), R"({"type":"ready"})"},
      {"unknown type", fromPage(), R"({"type":"links.openUrl","url":"file:///etc/passwd"})"},
      {"malformed", fromPage(), "{"},
  };
  for (const Case& c : cases) EXPECT_FALSE(bridge.receive(c.sender, c.text)) << c.name;
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(platform.opened.empty());
  // One count for each of the nine rows, whatever the reason.
  EXPECT_EQ(bridge.refusedCount(), 9);
}

// Six refusals of two kinds give two log lines, while refusedCount() still goes up each time. A
// page that repeats a bad message therefore does not fill the log.
TEST_F(PageBridgeTest, LogsEachKindOfRefusalOnce) {
  for (int i = 0; i < 3; ++i) bridge.receive(fromPage("https://evil.example/"), R"({"type":"ready"})");
  for (int i = 0; i < 3; ++i) bridge.receive(fromPage(), "nope");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], ::testing::HasSubstr("not from the embedded page"));
  EXPECT_THAT(log[1], ::testing::HasSubstr("not JSON"));
  EXPECT_EQ(bridge.refusedCount(), 6);
}

TEST_F(PageBridgeTest, InterceptedLinksOpenThroughThePlatformNotTheSink) {
  // True means that the message was accepted, not that the link opened: the platform refuses it
  // here.
  EXPECT_TRUE(bridge.receive(fromPage(), R"({"type":"open-external","value":"mailto:me@example.com"})"));
  EXPECT_THAT(platform.opened, ::testing::ElementsAre("mailto:me@example.com"));
  EXPECT_TRUE(sink.events.empty());
  // The platform's refusal is logged, never sent to the page.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "links: Not allowed to open url mailto:me@example.com");
}

TEST_F(PageBridgeTest, ARefusedAddressIsLoggedCut) {
  // The address is built to be far longer than a log line, yet its message must stay within
  // kMaxPageMessageBytes for receive() to return true.
  const std::string address = "file:///" + std::string(120 * 1024, 'a');
  EXPECT_TRUE(bridge.receive(fromPage(), elvane::Json{{"type", "open-external"}, {"value", address}}.dump()));
  ASSERT_EQ(log.size(), 1u);
  // The cut applies to the platform's text before "links: " is put in front. Of the 300 bytes
  // kept, 24 are "Not allowed to open url " and 276 come from the address, followed by an
  // ellipsis.
  EXPECT_EQ(log[0], "links: " + ("Not allowed to open url " + address).substr(0, 300) + "\u2026");
}

}  // namespace
}  // namespace elvane::host
