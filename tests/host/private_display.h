// A private X display (Xvfb) with GTK open on it, shared by every test of the
// executable: GTK connects to one display per process, so the display lives
// as long as the test program.
//
//   TEST(MyGtkTest, Works) {
//     ASSERT_TRUE(PrivateDisplay::ready());
//     ...   // PrivateDisplay::session(): its desktop session (display, bus, folders)
//   }
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "tests/e2e/support/desktop_session.h"

namespace elvane::host {

class PrivateDisplay : public ::testing::Environment {
 public:
  static bool ready() { return instance().ready_; }
  static e2e::DesktopSession& session() { return *instance().session_; }

  void SetUp() override {
    session_ = std::make_unique<e2e::DesktopSession>();
    ready_ = session_->ready() && gtk_init_check(nullptr, nullptr);
  }

  void TearDown() override {
    session_.reset();
    ready_ = false;
  }

 private:
  static PrivateDisplay& instance() {
    static PrivateDisplay* display = [] {
      auto* environment = new PrivateDisplay();
      ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it
      return environment;
    }();
    return *display;
  }
  friend struct PrivateDisplayRegistration;

  std::unique_ptr<e2e::DesktopSession> session_;
  bool ready_ = false;
};

// Registers the environment before the tests run (the first use would be too late).
struct PrivateDisplayRegistration {
  PrivateDisplayRegistration() { PrivateDisplay::ready(); }
};
inline PrivateDisplayRegistration privateDisplayRegistration;

}  // namespace elvane::host
