#include "host/app_config.h"

namespace elvane::host {

namespace {

// The page never talks to a server (C++ does), so it may load nothing but its
// own assets: no remote scripts, styles, frames, forms or connections. Inline
// style attributes stay allowed because screens colour calendar dots with them.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "object-src 'none'; media-src 'none'; manifest-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

constexpr AppConfig kAppConfig{
    .productName = "Elvane",
    .version = "0.1.0",
    .identifier = "app.elvane.desktop",
    .deepLinkScheme = "elvane",
    .pageScheme = "elvane-app",
    .pageHost = "main",
    .pageOriginPrefix = "elvane-app://main/",
    .entryUrl = "elvane-app://main/index.html",
    .contentSecurityPolicy = kContentSecurityPolicy,
    .window =
        {
            .label = "main",
            .title = "Elvane",
            .width = 1100,
            .height = 760,
            .minWidth = 720,
            .minHeight = 480,
        },
};

}  // namespace

const AppConfig& appConfig() { return kAppConfig; }

}  // namespace elvane::host
