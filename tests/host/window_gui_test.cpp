// The real elvane window under Xvfb: its size, closing it, a second launch,
// and the page's bridge driven through WebKitWebDriver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>

#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

// The tray as a StatusNotifier host sees it: the indicator's menu, exported
// over the session bus (dbusmenu).
class TrayMenuOnTheBus {
 public:
  // The id is the number the menu itself gave the entry, not its position; click sends it back to
  // name the entry.
  struct Item {
    int id;
    std::string label;
  };

  // The path is what find looks for, since the bus hands out a new connection name for each run.
  static constexpr char kMenuPath[] = "/org/ayatana/NotificationItem/app_elvane_desktop/Menu";

  // Finds the program's connection on the bus by asking every connection for the menu.
  bool find() {
    // gdbus prints the answer as text, a list of quoted names, which the regex below picks apart.
    auto names =
        runCommand({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"});
    if (!names) return false;
    // Matches unique names such as ':1.42' only. Every connection has one, so asking the
    // well-known names as well would only reach the same programs twice.
    std::regex unique("':1\\.[0-9]+'");
    for (std::sregex_iterator it(names->begin(), names->end(), unique), end; it != end; ++it) {
      // Drops the quotes the regex matched along with the name: ':1.42' is 7 characters long, and
      // substr(1, 5) leaves :1.42.
      std::string name = it->str().substr(1, it->str().size() - 2);
      // An answer to the menu call is the only test, and the first connection that gives one wins.
      if (layoutOf(name)) {
        owner_ = name;
        return true;
      }
    }
    // Leaves owner_ as it was. The tray tests call find inside waitUntil, because the window can
    // be up before the menu is on the bus.
    return false;
  }

  // Asks for the layout below entry 0, the root, with depth -1 for the whole tree and an empty
  // list of property names for all properties. The result is gdbus's printed text, which find uses
  // only as a sign that the menu exists and items takes apart.
  std::optional<std::string> layoutOf(const std::string& name) {
    return runCommand({"/usr/bin/gdbus", "call", "--session", "--dest", name, "--object-path", kMenuPath,
                       "--method", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []"});
  }

  // The menu's entries in order; separators show up with an empty label and their type.
  std::vector<Item> items() {
    // Needs a find that returned true, because owner_ names the connection to ask. An empty result
    // can mean an unanswered call as well as an empty menu.
    std::vector<Item> out;
    auto layout = layoutOf(owner_);
    if (!layout) return out;
    // Children are printed as variants, such as <(1, {'label': <'Quit'>}, @av [])>, and this
    // captures the id and the text between the braces. The root entry is a plain tuple without the
    // leading <, so it is not matched.
    std::regex entry("<\\(([0-9]+), \\{([^}]*)\\}");
    std::regex label("'label': <'([^']*)'>");
    for (std::sregex_iterator it(layout->begin(), layout->end(), entry), end; it != end; ++it) {
      std::string properties = (*it)[2];
      std::smatch found;
      // An entry without a label property gets an empty text instead of being dropped, so the list
      // keeps the menu's length and order.
      std::string text = std::regex_search(properties, found, label) ? found[1].str() : "";
      // Separators stay in the list, so a test that expects two items also proves that no
      // separator stands between them.
      if (properties.find("separator") != std::string::npos) text = "<separator>";
      out.push_back(Item{std::stoi((*it)[1]), text});
    }
    return out;
  }

  // Clicks an entry the way a tray host does.
  bool click(int id) {
    // The arguments after the method are the entry's id, the event name, an unused data value and
    // a timestamp. True says that the call was answered, not what the program did about it.
    return runCommand({"/usr/bin/gdbus", "call", "--session", "--dest", owner_, "--object-path", kMenuPath,
                       "--method", "com.canonical.dbusmenu.Event", "int32 " + std::to_string(id), "clicked",
                       "<0>", "uint32 0"})
        .has_value();
  }

  // Reads the menu afresh on every call and takes the first exact match. Nothing comes back both
  // when no label matches and when the layout could not be read.
  std::optional<int> idOf(const std::string& text) {
    for (const Item& item : items()) {
      if (item.label == text) return item.id;
    }
    return std::nullopt;
  }

 private:
  // Unique bus name of the program that owns the menu, empty until find succeeds. items and click
  // send their calls to it.
  std::string owner_;
};

TEST(WindowGuiTest, OpensAt1100By760AndClosingItExitsWithZero) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  ElvaneProcess app(desktop);
  ASSERT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
  // Dereferenced without a check because waitForWindow has just seen the window.
  std::string window = *desktop.findWindow("Elvane");
  EXPECT_TRUE(app.waitForFirstFrame()) << app.stderrText();
  auto size = desktop.windowSize(window);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, std::make_pair(1100, 760));
  desktop.screenshot("window-opened");

  ASSERT_TRUE(desktop.closeWindow(window));
  EXPECT_EQ(app.waitForExit(), 0) << app.stderrText();
}

// Control+W closes the window as its close button does, Control+Q quits as
// the tray's Quit does: either way the program ends with status 0. Under a
// Russian layout the same keys do it, by the Latin letters of the keymap's
// English group.
TEST(WindowGuiTest, ControlWAndControlQEndTheProgramWithZero) {
  struct Case {
    const char* layout;  // setxkbmap's, the first the one in use
    const char* keys;    // as xdotool names them
  };
  const Case cases[] = {
      {"us", "ctrl+w"},
      {"us", "ctrl+q"},
      {"ru,us", "ctrl+Cyrillic_tse"},     // the key of W
      {"ru,us", "ctrl+Cyrillic_shorti"},  // the key of Q
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.keys);
    DesktopSession desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(runCommand({"/usr/bin/setxkbmap", "-layout", c.layout}));
    ElvaneProcess app(desktop);
    ASSERT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.stderrText();
    ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));
    ASSERT_TRUE(desktop.xdotool({"key", c.keys}));
    EXPECT_EQ(app.waitForExit(), 0) << app.stderrText();
  }
}

TEST(WindowGuiTest, CannotBeMadeSmallerThan720By480) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));
  auto inner = web.execute("return [window.innerWidth, window.innerHeight];");
  ASSERT_TRUE(inner) << web.lastError();
  // Measured inside the page, so 1100 by 760 is the room the page has, without any frame around
  // it.
  EXPECT_EQ(*inner, Json::array({1100, 760}));

  // Both sides are below the minimum, so each has to be held at its own limit: 400 becomes 720 and
  // 300 becomes 480.
  web.setWindowSize(400, 300);
  std::optional<WindowRect> rect;
  // The new size can arrive some time after the request, so this polls until the width leaves
  // 1100. It also makes sure that rect holds a value before the lines below dereference it.
  ASSERT_TRUE(waitUntil([&] {
    rect = web.windowRect();
    return rect && rect->width != 1100;
  })) << web.lastError();
  EXPECT_EQ(rect->width, 720);
  EXPECT_EQ(rect->height, 480);
  web.screenshot("window-at-minimum");
}

TEST(WindowGuiTest, WebDriverFindsTheRootViewAndItsHandlerChangesIt) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForText("#title", "Elvane")) << web.lastError();
  EXPECT_TRUE(web.waitForText("#line", "The desktop window is ready. Click this line to try the bridge."));
  auto line = web.find("#line");
  ASSERT_TRUE(line);
  ASSERT_TRUE(web.click(*line)) << web.lastError();
  EXPECT_TRUE(web.waitForText("#line", "The bridge answered 1 click."));
  // The line is looked up again after the render, so the test does not depend on the old element
  // reference. The second click also checks the plural and that the count lives on between
  // renders.
  ASSERT_TRUE(web.click(*web.find("#line")));
  EXPECT_TRUE(web.waitForText("#line", "The bridge answered 2 clicks."));
  EXPECT_FALSE(web.screenshot("check-view-clicked").empty());
}

TEST(WindowGuiTest, TheFocusedFieldKeepsWhatIsTypedAcrossRenders) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto field = web.waitForElement("#field");
  ASSERT_TRUE(field);
  ASSERT_TRUE(web.type(*field, "dentist next Tue 3pm")) << web.lastError();
  // Every keystroke renders; the field still holds all of it.
  EXPECT_TRUE(web.waitForText("#typed", "Typed: dentist next Tue 3pm"));
  // Asks for the field's live value; the text in #typed only shows what reached the C++ side.
  EXPECT_EQ(web.value(*web.find("#field")), "dentist next Tue 3pm");
  auto focused = web.execute("return document.activeElement && document.activeElement.id;");
  EXPECT_EQ(focused, Json("field"));
}

TEST(WindowGuiTest, AFieldIsEmptiedOnlyOnPurposeAndAutofocusFocusesIt) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto line = web.waitForElement("#line");
  ASSERT_TRUE(line);
  // The click's render gives the field data-autofocus: it takes the focus.
  ASSERT_TRUE(web.click(*line));
  // Focus comes with the render that answers the click, so it is polled. A script call that fails
  // gives an empty optional, which is not equal to Json("field"), and the wait simply goes on.
  EXPECT_TRUE(waitUntil([&] {
    return web.execute("return document.activeElement && document.activeElement.id;") == Json("field");
  }));
  auto field = web.find("#field");
  ASSERT_TRUE(field);
  ASSERT_TRUE(web.type(*field, "abc"));
  EXPECT_TRUE(web.waitForText("#typed", "Typed: abc"));
  // Escape: C++ sets the value on purpose (data-set-value), so the focused field empties.
  ASSERT_TRUE(web.type(*field, "\xee\x80\x8c"));
  // The bytes typed above are U+E00C in UTF-8, the code WebDriver uses for the Escape key.
  EXPECT_TRUE(web.waitForText("#typed", "Nothing typed yet."));
  // The text in #typed and the field's value are separate, so seeing the first change does not
  // prove that the field was emptied.
  EXPECT_TRUE(waitUntil([&] { return web.value(*web.find("#field")) == ""; }));
  EXPECT_EQ(web.execute("return document.activeElement.id;"), Json("field"));
  // The renders that follow carry the same revision: what is typed next stays.
  ASSERT_TRUE(web.type(*web.find("#field"), "xyz"));
  EXPECT_TRUE(web.waitForText("#typed", "Typed: xyz"));
  EXPECT_EQ(web.value(*web.find("#field")), "xyz");
}

TEST(WindowGuiTest, WindowWideKeysArriveAsCommandsOnlyOutsideFields) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto field = web.waitForElement("#field");
  ASSERT_TRUE(field);
  // In a field, "q" and "/" are typed.
  ASSERT_TRUE(web.type(*field, "q/"));
  EXPECT_TRUE(web.waitForText("#typed", "Typed: q/"));
  EXPECT_TRUE(web.waitForText("#command", "No window-wide key yet."));
  // Outside fields they are commands, and their default is suppressed.
  ASSERT_TRUE(web.execute("document.activeElement.blur(); return true;"));
  ASSERT_TRUE(
      web.execute("const e = new KeyboardEvent('keydown', {key: 'q', bubbles: true, cancelable: true});"
                  "document.body.dispatchEvent(e); return e.defaultPrevented;") == Json(true));
  EXPECT_TRUE(web.waitForText("#command", "Window-wide key: quick-add"));
  ASSERT_TRUE(web.execute("const e = new KeyboardEvent('keydown', {key: 'k', ctrlKey: true, bubbles: true, "
                          "cancelable: true});"
                          "document.body.dispatchEvent(e); return e.defaultPrevented;") == Json(true));
  EXPECT_TRUE(web.waitForText("#command", "Window-wide key: search"));
  // Control+F is search too, as in every desktop program.
  ASSERT_TRUE(web.execute("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'q', bubbles: true}));"
                          "return true;"));
  EXPECT_TRUE(web.waitForText("#command", "Window-wide key: quick-add"));
  ASSERT_TRUE(web.execute("const e = new KeyboardEvent('keydown', {key: 'f', ctrlKey: true, bubbles: true, "
                          "cancelable: true});"
                          "document.body.dispatchEvent(e); return e.defaultPrevented;") == Json(true));
  EXPECT_TRUE(web.waitForText("#command", "Window-wide key: search"));
}

TEST(WindowGuiTest, LinksForTheBrowserOpenOutsideAndNothingNavigatesTheWindow) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto plain = web.waitForElement("#plain-link");
  ASSERT_TRUE(plain);
  // This link is clicked first and must leave the page in place, or the next line would not find
  // the external link.
  ASSERT_TRUE(web.click(*plain));
  ASSERT_TRUE(web.click(*web.find("#external-link")));
  // The address went to the desktop's opener (none is installed here, so it
  // reports why it could not open it).
  EXPECT_TRUE(waitUntil([&] { return web.programOutput().find("elvane: links: ") != std::string::npos; }))
      << web.programOutput();
  // A script cannot take the window elsewhere either.
  web.execute("window.location.href = 'https://example.com/away'; return true;");
  web.execute("window.open('https://example.com/popup'); return true;");
  // The page's own elements must still be there after both attempts to leave it.
  ASSERT_TRUE(web.waitForElement("#title"));
  auto address = web.execute("return window.location.href;");
  ASSERT_TRUE(address);
  // rfind with position 0 can match only at the start, so this is a starts-with test that leaves
  // the rest of the path open.
  EXPECT_EQ(address->get<std::string>().rfind("elvane-app://main/", 0), 0u) << *address;
  EXPECT_TRUE(web.waitForText("#line", "The desktop window is ready. Click this line to try the bridge."));
}

// Clicks on links added to the page, one per row: only primary clicks without
// Meta or Alt, on a link for a new window (its own target or the base
// element's) or with Control or Shift held, to web, mail or phone addresses
// open outside.
TEST(WindowGuiTest, OnlyTheClicksMeantForTheBrowserOpenOutside) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));
  struct Row {
    const char* name;
    const char* href;
    const char* target;  // "" for none
    // Pasted into the script as JavaScript source, not quoted like href and target, so it has to
    // be a valid object literal; "{}" is a plain primary click.
    const char* init;    // MouseEvent options besides bubbles and cancelable
    bool opens;
  } rows[] = {
      {"own _blank target", "https://a.example/own-blank", "_blank", "{}", true},
      {"target keyword in capitals", "https://a.example/capital-blank", "_BLANK", "{}", true},
      {"Control held", "https://a.example/control", "", "{ctrlKey: true}", true},
      {"Shift held", "tel:+4412345", "", "{shiftKey: true}", true},
      {"mail address", "mailto:someone@a.example", "_blank", "{}", true},
      {"no target, no modifier", "https://a.example/plain", "", "{}", false},
      {"named target", "https://a.example/named", "other", "{}", false},
      {"Meta held", "https://a.example/meta", "_blank", "{metaKey: true}", false},
      {"Alt held", "https://a.example/alt", "_blank", "{altKey: true, ctrlKey: true}", false},
      {"middle button", "https://a.example/middle", "_blank", "{button: 1}", false},
      {"file address", "file:///etc/hostname", "_blank", "{}", false},
      {"script address", "javascript:void(0)", "_blank", "{ctrlKey: true}", false},
      {"data address", "data:text/plain,x", "_blank", "{}", false},
  };
  // All the clicks are made first and judged together further down, from one copy of the program's
  // output.
  for (const Row& row : rows) {
    // Json's dump turns the address and target into quoted JavaScript strings. The link has to be
    // in the document for its click to bubble up to the page's listeners, and it is removed again
    // so that rows do not affect each other. Object.assign lays the row's options over the two
    // defaults.
    const std::string script =
        std::string("const a = document.createElement('a'); a.textContent = 'x';") +
        "a.href = " + Json(row.href).dump() + ";" +
        (*row.target ? "a.target = " + Json(row.target).dump() + ";" : "") + "document.body.appendChild(a);" +
        "a.dispatchEvent(new MouseEvent('click', Object.assign(" + "{bubbles: true, cancelable: true}, " +
        row.init + ")));" + "a.remove(); return true;";
    ASSERT_TRUE(web.execute(script)) << row.name << ": " << web.lastError();
  }
  // The base element's target applies to links without their own.
  ASSERT_TRUE(web.execute(
      "const base = document.createElement('base'); base.target = '_blank'; document.head.appendChild(base);"
      "const a = document.createElement('a'); a.href = 'https://a.example/base-blank';"
      "document.body.appendChild(a); a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: "
      "true}));"
      "a.remove(); base.remove(); return true;"));
  // This link is clicked last and does open, so waiting for its address gives the output of
  // earlier rows time to arrive. Looking sooner could let the rows that must not open pass just
  // because nothing had been printed yet.
  ASSERT_TRUE(waitUntil([&] {
    return web.programOutput().find("a.example/base-blank") != std::string::npos;
  })) << web.programOutput();
  const std::string output = web.programOutput();
  for (const Row& row : rows) {
    // Compares both ways: a row that should open must have its line, and one that should not must
    // have none. The failure message is the evidence, so the check relies on the desktop having no
    // opener, and each row needs an address of its own. The row with Alt and Control held shows
    // that Alt overrules Control.
    EXPECT_EQ(output.find(std::string("could not open ") + row.href) != std::string::npos, row.opens)
        << row.name << "\n"
        << output;
  }
  auto address = web.execute("return window.location.href;");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->get<std::string>().rfind("elvane-app://main/", 0), 0u) << *address;
}

TEST(WindowGuiTest, EndedBySignalItLeavesCleanlyAndRemovesItsSocket) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  ElvaneProcess app(desktop);
  ASSERT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
  // Checked while the program runs; otherwise its absence at the end could mean that it had never
  // been created.
  ASSERT_TRUE(std::filesystem::exists(elvaneSocketPath()));
  ASSERT_EQ(::kill(app.process().pid(), SIGTERM), 0);
  // A status of 0 shows that the program handled SIGTERM and ended by itself, since the signal's
  // default action would have killed it.
  EXPECT_EQ(app.waitForExit(), 0) << app.stderrText();
  EXPECT_FALSE(std::filesystem::exists(elvaneSocketPath()));
}

TEST(WindowGuiTest, ThePageLoadsNothingFromElsewhereAndCannotReachTheBridgeDirectly) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));
  // The message handler lives in the bridge's own script world only.
  EXPECT_EQ(web.execute("return !!(window.webkit && window.webkit.messageHandlers &&"
                        " window.webkit.messageHandlers.elvane);"),
            Json(false));
  // A script from another origin is refused by the page's policy.
  auto violated = web.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), {once: true});"
      "const s = document.createElement('script'); s.src = 'http://127.0.0.1:9/x.js';"
      "document.head.appendChild(s);");
  // WebDriver passes a callback as the last script argument, and the call ends when the violation
  // event invokes it. The policy stops the request before any connection, so nothing has to listen
  // at that address. The once option keeps this listener from firing again for the frame below.
  ASSERT_TRUE(violated) << web.lastError();
  // Only the start is compared, because browsers may report the narrower script-src-elem for a
  // script element.
  EXPECT_THAT(violated->get<std::string>(), ::testing::StartsWith("script-src"));
  // A frame is refused too.
  auto framed = web.executeAsync(
      "const done = arguments[arguments.length - 1];"
      "document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), {once: true});"
      "const f = document.createElement('iframe'); f.src = '/index.html'; document.body.appendChild(f);");
  ASSERT_TRUE(framed) << web.lastError();
  // The frame's address is the page's own /index.html, so the policy turns away even frames from
  // the same origin.
  EXPECT_EQ(*framed, Json("frame-src"));
}

TEST(WindowGuiTest, WithoutADisplayItEndsWith101AndSaysWhy) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  // Points the program at a display that is not there, while the session's own display stays up.
  ElvaneProcess app(desktop, {.environment = {"DISPLAY=:9999"}});
  EXPECT_EQ(app.waitForExit(), 101);
  EXPECT_NE(app.stderrText().find("error while running Elvane: "), std::string::npos) << app.stderrText();
}

TEST(WindowGuiTest, ASecondLaunchExitsWithZeroAndBringsTheWindowForward) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  ElvaneProcess first(desktop, {.name = "first"});
  ASSERT_TRUE(desktop.waitForWindow("Elvane")) << first.stderrText();
  // Kept so that the end of the test can tell the same window brought back from a new one.
  std::string window = *desktop.findWindow("Elvane");
  // Hide it behind the program's back, as a minimised window would be.
  ASSERT_TRUE(desktop.xdotool({"windowunmap", "--sync", window}));
  // Without this wait, the later waitForWindow could succeed on the window that had not yet gone.
  ASSERT_TRUE(desktop.waitForNoVisibleWindow("Elvane"));

  ElvaneProcess second(desktop, {.arguments = {"ignored-argument"}, .name = "second"});
  EXPECT_EQ(second.waitForExit(), 0) << second.stderrText();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  EXPECT_EQ(*desktop.findWindow("Elvane"), window) << "no second window";
  // Focus may follow after the window becomes visible, so it is polled.
  EXPECT_TRUE(waitUntil([&] { return desktop.focusedWindow() == window; }));
  desktop.screenshot("second-launch-brought-forward");
  // The second process ended with 0 above; the first must still be the one that owns the window.
  EXPECT_TRUE(first.process().running());
}

TEST(TrayGuiTest, HasShowElvaneAboveQuitAndQuitExitsWithZero) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  ElvaneProcess app(desktop);
  ASSERT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
  TrayMenuOnTheBus tray;
  // Also fills in owner_, which items and click depend on.
  ASSERT_TRUE(waitUntil([&] { return tray.find(); })) << app.stderrText();

  std::vector<TrayMenuOnTheBus::Item> items = tray.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "Show Elvane");
  EXPECT_EQ(items[1].label, "Quit");

  // The program may end before it answers the click, so only its exit counts.
  tray.click(items[1].id);
  // Closing the window and choosing Quit both have to end the program with status 0.
  EXPECT_EQ(app.waitForExit(), 0) << app.stderrText();
}

TEST(TrayGuiTest, ShowElvaneMakesTheHiddenWindowVisibleAndFocused) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  ElvaneProcess app(desktop);
  ASSERT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
  std::string window = *desktop.findWindow("Elvane");
  TrayMenuOnTheBus tray;
  ASSERT_TRUE(waitUntil([&] { return tray.find(); }));
  ASSERT_TRUE(desktop.xdotool({"windowunmap", "--sync", window}));
  ASSERT_TRUE(desktop.waitForNoVisibleWindow("Elvane"));

  // Looked up by label, so the test holds even if the menu numbers its entries differently.
  auto show = tray.idOf("Show Elvane");
  ASSERT_TRUE(show);
  // Asserted here, unlike the click on Quit, because the program keeps running and has to answer.
  ASSERT_TRUE(tray.click(*show));
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  // Compares with the id taken before hiding, so a newly made window would not pass.
  EXPECT_TRUE(waitUntil([&] { return desktop.focusedWindow() == window; }));
  desktop.screenshot("tray-show-elvane");
  EXPECT_TRUE(app.process().running());
}

}  // namespace
}  // namespace elvane::e2e
