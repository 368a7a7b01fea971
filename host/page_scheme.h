// PageScheme: serves the embedded page to the web view from its own URI
// scheme ("elvane-app://main/…"), with the page's Content-Security-Policy.
//
//   PageScheme scheme(AssetCatalog::embedded());
//   scheme.registerOn(context);          // before any view loads
//   webkit_web_view_load_uri(view, "elvane-app://main/index.html");
//
// Requests for another host of the scheme fail; every path of the page's host
// is answered by the catalogue (unknown paths with the entry document).
#pragma once

#include <webkit2/webkit2.h>

#include "host/asset_catalog.h"

namespace elvane::host {

class PageScheme {
 public:
  explicit PageScheme(AssetCatalog catalog);
  PageScheme(const PageScheme&) = delete;
  PageScheme& operator=(const PageScheme&) = delete;

  // Registers the scheme on the context. The scheme object must outlive it.
  void registerOn(WebKitWebContext* context);

 private:
  static void handleRequest(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request);

  AssetCatalog catalog_;
};

}  // namespace elvane::host
