// GioUrlOpener: UrlOpener through GIO's default-application lookup, which,
// unlike gtk_show_uri_on_window, reports a failure ("Operation not supported"
// when nothing handles the scheme).
#pragma once

#include "host/url_opener.h"

namespace elvane::host {

class GioUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& url) override;
};

}  // namespace elvane::host
