/*
 * Runs a GlobalShortcuts portal as two child processes: a Python backend, then the
 * xdg-desktop-portal frontend, pointed at a portal file written to the session's folder. The
 * constructor polls each over D-Bus before going on; the first that does not answer leaves its
 * output in error_ and ready_ false. After that a test reads what was bound from the log file
 * given to the backend, and fires shortcuts by calling the backend directly, past the frontend.
 */
#include "tests/e2e/support/test_portal.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace elvane::e2e {

namespace {

constexpr char kBackendName[] = "org.freedesktop.impl.portal.desktop.elvanetest";
// Goes into both the portal file's UseIn and the frontend's XDG_CURRENT_DESKTOP; if the two
// differed, the frontend would not match this backend to its desktop.
constexpr char kDesktopName[] = "elvanetest";

// Tells the frontend which backend serves GlobalShortcuts on the desktop
// named by XDG_CURRENT_DESKTOP.
std::string portalFile() {
  std::ostringstream text;
  text << "[portal]\n"
       << "DBusName=" << kBackendName << "\n"
       << "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
       << "UseIn=" << kDesktopName << "\n";
  return text.str();
}

// Only builds the argv, so a wait can run the same call repeatedly.
std::vector<std::string> gdbusCall(const std::string& destination, const std::string& path,
                                   const std::string& method, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/gdbus", "call", "--session", "--dest", destination,
                                "--object-path",  path,   "--method",  method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

TestPortal::TestPortal(DesktopSession& desktop, Options options) : folder_(desktop.folder() + "/portal") {
  std::filesystem::create_directories(folder_ + "/portals");
  std::ofstream(folder_ + "/portals/elvanetest.portal") << portalFile();
  log_ = folder_ + "/calls.jsonl";

  std::vector<std::string> backend{"/usr/bin/python3", ELVANE_TEST_PORTAL_SCRIPT, "--log", log_};
  if (options.refuse) backend.push_back("--refuse");
  backend_ =
      std::make_unique<ChildProcess>(backend, ChildProcess::Options{.stderrFile = folder_ + "/backend.err"});
  const auto hasBackend = gdbusCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.NameHasOwner", {kBackendName});
  // gdbus prints a reply as a tuple, so true reads (true,). A failed command compares unequal and
  // is tried again.
  if (!waitUntil([&] { return runCommand(hasBackend) == "(true,)"; })) {
    error_ = "the test backend did not come on the bus: " + backend_->stderrText();
    return;
  }

  // The frontend finds backends only when it starts.
  frontend_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "--verbose"},
      ChildProcess::Options{.stderrFile = folder_ + "/frontend.err",
                            .environment = {"XDG_DESKTOP_PORTAL_DIR=" + folder_ + "/portals",
                                            std::string("XDG_CURRENT_DESKTOP=") + kDesktopName}});
  const auto version =
      gdbusCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.portal.GlobalShortcuts", "version"});
  // Any answer will do, as the property can be read only once the frontend has exported the
  // interface.
  if (!waitUntil([&] { return runCommand(version).has_value(); })) {
    error_ = "xdg-desktop-portal offers no GlobalShortcuts: " + frontend_->stderrText();
    return;
  }
  ready_ = true;
}

TestPortal::~TestPortal() {
  frontend_.reset();
  backend_.reset();
}

std::vector<Json> TestPortal::bindings() const {
  std::vector<Json> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions turns a half-written last line into a discarded value, which is
    // skipped; the next call reads the log from its start again.
    Json call = Json::parse(line, nullptr, false);
    if (!call.is_object() || call.value("call", "") != "BindShortcuts") continue;
    for (const Json& shortcut : call["shortcuts"]) out.push_back(shortcut);
  }
  return out;
}

bool TestPortal::control(const std::string& method, const std::string& shortcutId) {
  auto answer = runCommand(
      gdbusCall(kBackendName, "/app/elvane/TestPortal", "app.elvane.TestPortal." + method, {shortcutId}));
  // A failed call gives false, and so does (uint32 0,); a reply of (uint32 2,) gives true.
  return answer && *answer != "(uint32 0,)";
}

bool TestPortal::activate(const std::string& shortcutId) { return control("Activate", shortcutId); }
bool TestPortal::deactivate(const std::string& shortcutId) { return control("Deactivate", shortcutId); }

}  // namespace elvane::e2e
