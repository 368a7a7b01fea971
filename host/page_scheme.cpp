/*
 * Answers the web view's requests for the app's own URI scheme from the asset catalogue.
 * registerOn() ties the scheme name from appConfig() to this object, and WebKit then calls
 * handleRequest(), which passes the request to answer(). There the host is checked first, then the
 * catalogue is asked, and the request is finished once: with an error, or with a 200 response
 * carrying the page's security headers.
 */
#include "host/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "host/app_config.h"

namespace elvane::host {

PageScheme::PageScheme(AssetCatalog catalog) : catalog_(std::move(catalog)) {}

void PageScheme::registerOn(WebKitWebContext* context) {
  const std::string scheme(appConfig().pageScheme);
  // The context keeps this as a bare pointer and hands it back as self, so the object must stay at
  // one address while requests can come.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &PageScheme::handleRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page is the program's own: treat it like https (module scripts, no
  // mixed-content warnings) but never as a place other pages may reach.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void PageScheme::handleRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<PageScheme*>(self)->answer(request);
}

void PageScheme::answer(WebKitURISchemeRequest* request) {
  const AppConfig& config = appConfig();
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // The host string belongs to uri, so the comparison has to finish before the unref. An address
  // that does not parse or has no host counts as foreign.
  const bool ourHost = uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == config.pageHost;
  if (uri) g_uri_unref(uri);
  if (!ourHost) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetCatalog::Response> asset = catalog_.serve(path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the page assets are damaged");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  const gsize size = asset->body.size();
  // g_bytes_new copies the body, since WebKit may read the stream after asset has gone out of
  // scope.
  GBytes* bytes = g_bytes_new(asset->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // With explicit headers the response's own content type is ignored, so it
  // goes into the headers too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(config.contentSecurityPolicy).c_str());
  // nosniff holds the web view to the Content-Type above, so a wrong type from the catalogue can
  // make it refuse a script or style sheet.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace elvane::host
