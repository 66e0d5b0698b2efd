#include "net/curllib.h"

#include "os/libload_linux.h"

std::expected<curlFunctions, std::string> loadCurlFunctions(std::string_view library) {
  auto lib = lateLibrary::open(library.empty() ? "libcurl-gnutls.so.4" : std::string(library), "HTTP client unavailable");
  if (!lib) return std::unexpected(lib.error());
  curlFunctions f;
  lib->bind("curl_global_init", f.global_init);
  lib->bind("curl_easy_init", f.easy_init);
  lib->bind("curl_easy_cleanup", f.easy_cleanup);
  lib->bind("curl_easy_perform", f.easy_perform);
  lib->bind("curl_easy_setopt", f.easy_setopt);
  lib->bind("curl_easy_strerror", f.easy_strerror);
  lib->bind("curl_free", f.free);
  lib->bind("curl_url", f.url);
  lib->bind("curl_url_set", f.url_set);
  lib->bind("curl_url_get", f.url_get);
  lib->bind("curl_url_cleanup", f.url_cleanup);
  if (auto done = lib->complete(); !done) return std::unexpected(done.error());
  // Debian's libcurl links libssh2, whose libssh2_init counts its callers and
  // sets the crypto library up only on the first call without
  // LIBSSH2_INIT_NO_CRYPTO; libcurl's own call in curl_global_init comes after
  // this one and only counts. Looked up through the library (which searches
  // what libcurl links): another libcurl may have no SSH library at all.
  constexpr int noCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO
  using sshInit = int (*)(int);
  if (auto init = reinterpret_cast<sshInit>(lib->symbol("libssh2_init"))) init(noCrypto);
  return f;
}
