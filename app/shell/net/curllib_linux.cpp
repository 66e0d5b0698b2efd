#include "net/curllib.h"

#include <dlfcn.h>

#include <utility>

namespace {

template <typename Fn>
bool bind(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  return out != nullptr;
}

}  // namespace

std::expected<curlFunctions, std::string> loadCurlFunctions(std::string_view library) {
  const std::string name = library.empty() ? std::string("libcurl-gnutls.so.4") : std::string(library);
  // Local: libcurl's symbols and those of what it brings stay out of the
  // program's global scope. The handle is kept for the life of the process.
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return std::unexpected("HTTP client unavailable (" + (why ? std::string(why) : name) + ")");
  }
  curlFunctions f;
  const char* missing = nullptr;
  for (const auto& [ok, fn] : {std::pair{bind(lib, "curl_global_init", f.global_init), "curl_global_init"},
                               {bind(lib, "curl_easy_init", f.easy_init), "curl_easy_init"},
                               {bind(lib, "curl_easy_cleanup", f.easy_cleanup), "curl_easy_cleanup"},
                               {bind(lib, "curl_easy_perform", f.easy_perform), "curl_easy_perform"},
                               {bind(lib, "curl_easy_setopt", f.easy_setopt), "curl_easy_setopt"},
                               {bind(lib, "curl_easy_strerror", f.easy_strerror), "curl_easy_strerror"},
                               {bind(lib, "curl_free", f.free), "curl_free"},
                               {bind(lib, "curl_url", f.url), "curl_url"},
                               {bind(lib, "curl_url_set", f.url_set), "curl_url_set"},
                               {bind(lib, "curl_url_get", f.url_get), "curl_url_get"},
                               {bind(lib, "curl_url_cleanup", f.url_cleanup), "curl_url_cleanup"}})
    if (!ok && !missing) missing = fn;
  if (missing) {
    dlclose(lib);
    return std::unexpected("HTTP client unavailable (" + name + " has no " + missing + ")");
  }
  // Debian's libcurl links libssh2, whose libssh2_init counts its callers and
  // sets the crypto library up only on the first call without
  // LIBSSH2_INIT_NO_CRYPTO; libcurl's own call in curl_global_init comes after
  // this one and only counts. Looked up through the handle (which searches
  // what libcurl links): another libcurl may have no SSH library at all.
  constexpr int noCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO
  using sshInit = int (*)(int);
  if (auto init = reinterpret_cast<sshInit>(dlsym(lib, "libssh2_init"))) init(noCrypto);
  return f;
}
