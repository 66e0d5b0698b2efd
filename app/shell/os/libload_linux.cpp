/*
 * Opens a library at run time and reports as text why it failed to load or which function it
 * lacks.
 */
#include "os/libload_linux.h"

#include <dlfcn.h>

std::expected<lateLibrary, std::string> lateLibrary::open(const std::string& file, std::string_view what) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return std::unexpected(std::string(what) + " (" + (why ? std::string(why) : file) + ")");
  }
  return lateLibrary(handle, file, what);
}

void* lateLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::expected<void, std::string> lateLibrary::complete() {
  if (!missing_) return {};
  // The handle is dead from here on, so after an error nothing bound from it may be called.
  dlclose(handle_);
  return std::unexpected(what_ + " (" + file_ + " has no " + missing_ + ")");
}
