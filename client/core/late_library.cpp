/*
 * Wraps dlopen and dlsym so that a failure comes back as a Result error with a code and a readable
 * message.
 */
#include "client/core/late_library.h"

#include <dlfcn.h>

namespace elvane {

Result<LateLibrary> LateLibrary::open(const std::string& name) {
  // RTLD_NODELETE: the library stays even if a handle is ever closed.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror() may return null, which must not be appended to a string, hence the fallback text.
    const char* reason = dlerror();
    return fail("library-missing", "Elvane could not load " + name + ": " + (reason ? reason : "not found"));
  }
  return LateLibrary(name, handle);
}

Result<void*> LateLibrary::find(const char* symbol) const {
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (!address) {
    return fail("library-incomplete", "Elvane could not use " + name_ + ": it has no " + symbol);
  }
  return address;
}

}  // namespace elvane
