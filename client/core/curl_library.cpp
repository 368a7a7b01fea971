#include "client/core/curl_library.h"

#include "client/core/late_library.h"

namespace elvane {

namespace {

constexpr char kCurlSoname[] = "libcurl.so.4";

Result<CurlLibrary> loadCurl() {
  ELVANE_TRY(LateLibrary library, LateLibrary::open(kCurlSoname));
  CurlLibrary curl{};
  ELVANE_TRY(curl.easy_init, ELVANE_LATE_FUNCTION(library, curl_easy_init));
  ELVANE_TRY(curl.easy_cleanup, ELVANE_LATE_FUNCTION(library, curl_easy_cleanup));
  ELVANE_TRY(curl.easy_setopt, ELVANE_LATE_FUNCTION(library, curl_easy_setopt));
  ELVANE_TRY(curl.easy_getinfo, ELVANE_LATE_FUNCTION(library, curl_easy_getinfo));
  ELVANE_TRY(curl.easy_pause, ELVANE_LATE_FUNCTION(library, curl_easy_pause));
  ELVANE_TRY(curl.easy_strerror, ELVANE_LATE_FUNCTION(library, curl_easy_strerror));
  ELVANE_TRY(curl.multi_init, ELVANE_LATE_FUNCTION(library, curl_multi_init));
  ELVANE_TRY(curl.multi_cleanup, ELVANE_LATE_FUNCTION(library, curl_multi_cleanup));
  ELVANE_TRY(curl.multi_add_handle, ELVANE_LATE_FUNCTION(library, curl_multi_add_handle));
  ELVANE_TRY(curl.multi_remove_handle, ELVANE_LATE_FUNCTION(library, curl_multi_remove_handle));
  ELVANE_TRY(curl.multi_perform, ELVANE_LATE_FUNCTION(library, curl_multi_perform));
  ELVANE_TRY(curl.multi_poll, ELVANE_LATE_FUNCTION(library, curl_multi_poll));
  ELVANE_TRY(curl.multi_wakeup, ELVANE_LATE_FUNCTION(library, curl_multi_wakeup));
  ELVANE_TRY(curl.multi_info_read, ELVANE_LATE_FUNCTION(library, curl_multi_info_read));
  ELVANE_TRY(curl.slist_append, ELVANE_LATE_FUNCTION(library, curl_slist_append));
  ELVANE_TRY(curl.slist_free_all, ELVANE_LATE_FUNCTION(library, curl_slist_free_all));
  ELVANE_TRY(auto globalInit, ELVANE_LATE_FUNCTION(library, curl_global_init));
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fail("library-missing", std::string("Elvane could not start ") + kCurlSoname);
  }
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
  static const Result<CurlLibrary> loaded = loadCurl();
  return tableOf(loaded);
}

}  // namespace elvane
