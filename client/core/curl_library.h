// The functions of libcurl the HTTP client uses, from the library opened when
// the first request is made (late_library.h): a program that has not yet
// talked to a server has not loaded libcurl and its TLS, LDAP, SSH and SASL
// libraries.
//
//   Result<const CurlLibrary*> curl = curlLibrary();   // loaded and initialised once
//   if (curl) (*curl)->easy_setopt(easy, CURLOPT_URL, url);
//
// The members are named after the functions without the "curl_" prefix
// (curl.h defines some of the full names as macros).
#pragma once

#include <curl/curl.h>

#include "client/core/result.h"

namespace elvane {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// libcurl, opened and globally initialised on the first call (thread-safe);
// later calls answer the same table, or the same error when it could not be
// loaded.
Result<const CurlLibrary*> curlLibrary();

}  // namespace elvane
