/*
 * Builds the object that receives the page's events, with the choice made at compile time. With
 * ELVANE_HAVE_APP defined, makeRoot returns one object that bundles the application root with its
 * services and forwards page events to that root; without it, the same call returns the host's
 * check view.
 */
#include "host/root_factory.h"

#include <cstdlib>
#include <filesystem>

#include "host/minimal_root_view.h"

#ifdef ELVANE_HAVE_APP
#include "client/app/root.h"
#include "client/core/http_client.h"
#include "client/core/key_value_store.h"
#include "host/late_credential_store.h"
#include "host/secret_credential_store.h"
#endif

namespace elvane::host {
namespace {

#ifdef ELVANE_HAVE_APP

// The application root together with the machine services it uses. Members
// are destroyed in reverse order: the root first, the network thread last.
class ApplicationRoot final : public ui::PageEventSink {
 public:
  // Members initialise in declaration order, so root_ receives services that already exist. A
  // dataDirectory of "/data" gives "/data/state.json"; an empty one selects
  // defaultKeyValueStorePath(). The lambda captures loop by reference, so loop must outlive any
  // use of it.
  ApplicationRoot(EventLoop& loop, ui::PageSurface& surface, Platform& platform, LateStart& late,
                  const std::string& dataDirectory, const std::string& defaultBaseUrl)
      : http_(loop),
        storage_(dataDirectory.empty() ? defaultKeyValueStorePath()
                                       : std::filesystem::path(dataDirectory) / "state.json"),
        secrets_(late, [&loop] { return std::make_unique<SecretCredentialStore>(loop); }),
        root_(loop, surface, platform,
              app::Root::Options{.http = http_,
                                 .storage = &storage_,
                                 .credentials = &secrets_,
                                 .defaultBaseUrl = defaultBaseUrl}) {}

  void handlePageEvent(const ui::PageEvent& event) override { root_.handlePageEvent(event); }

 private:
  HttpClient http_;
  FileKeyValueStore storage_;
  LateCredentialStore secrets_;
  app::Root root_;
};
#endif

}  // namespace

// Runs anew for each makeRoot call that omits defaultBaseUrl, so it sees the environment of that
// moment. The value is returned unchecked.
std::string defaultServerAddress() {
  const char* configured = std::getenv("ELVANE_DEFAULT_SERVER");
  if (configured && *configured) return configured;
  return kLocalServerAddress;
}

std::unique_ptr<ui::PageEventSink> makeRoot(EventLoop& loop, ui::PageSurface& surface, Platform& platform,
                                            LateStart& late, const std::string& dataDirectory,
                                            const std::string& defaultBaseUrl) {
#ifdef ELVANE_HAVE_APP
  return std::make_unique<ApplicationRoot>(loop, surface, platform, late, dataDirectory, defaultBaseUrl);
#else
  (void)late;
  (void)dataDirectory;
  (void)defaultBaseUrl;
  // The check view takes no data directory, server address or late start, so this build ignores
  // those arguments.
  return makeHostCheckRoot(loop, surface, platform);
#endif
}

std::unique_ptr<ui::PageEventSink> makeHostCheckRoot(EventLoop& loop, ui::PageSurface& surface,
                                                     Platform& platform) {
  return std::make_unique<HostCheckView>(loop, surface, platform);
}

}  // namespace elvane::host
