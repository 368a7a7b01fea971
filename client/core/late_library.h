// LateLibrary: a shared library opened when it is first needed rather than
// when the program starts. A library the program links is loaded, relocated
// and searched by the dynamic loader before main() runs; one opened late costs
// nothing until the work that needs it begins (the network stack, the tray).
//
//   Result<LateLibrary> curl = LateLibrary::open("libcurl.so.4");
//   ELVANE_TRY(auto init, ELVANE_LATE_FUNCTION(*curl, curl_easy_init));
//   CURL* easy = init();
//
// The functions are typed from the library's own header (decltype of the
// declared function), so a call through them is checked as a direct call is.
// An opened library stays loaded until the process ends: libraries that
// register GObject types or keep global state cannot be unloaded safely.
#pragma once

#include <string>

#include "client/core/result.h"

namespace elvane {

class LateLibrary {
 public:
  // Opens the library by its file name (the soname, searched as the loader
  // searches) and binds all of it at once, so a missing symbol fails here.
  // Fails with "library-missing" and the loader's reason.
  static Result<LateLibrary> open(const std::string& name);

  // The function of that name, as type F (a function pointer type). Fails
  // with "library-incomplete" when the library lacks it.
  template <typename F>
  Result<F> function(const char* symbol) const {
    ELVANE_TRY(void* address, find(symbol));
    return reinterpret_cast<F>(address);
  }

  const std::string& name() const { return name_; }

 private:
  LateLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  Result<void*> find(const char* symbol) const;

  std::string name_;
  void* handle_ = nullptr;
};

// The table of functions a loader filled (kept in a function-local static,
// so loaded once), or the error it met: the answer of a library's accessor.
//
//   Result<const CurlLibrary*> curlLibrary() {
//     static const Result<CurlLibrary> loaded = loadCurl();
//     return tableOf(loaded);
//   }
template <typename Table>
Result<const Table*> tableOf(const Result<Table>& loaded) {
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace elvane

// The function `name` of a LateLibrary, typed as the header declares it.
#define ELVANE_LATE_FUNCTION(library, name) (library).function<decltype(&::name)>(#name)
