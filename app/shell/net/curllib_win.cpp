#include "net/curllib.h"

// The Windows build links libcurl statically from the dependency prefix
// (scripts/win-deps.sh), built with Schannel and without an SSH library: the
// table points at the linked functions and nothing else needs setting up.
// Pages of the library that are never called are never made resident.
std::expected<curlFunctions, std::string> loadCurlFunctions(std::string_view) {
  curlFunctions f;
  f.global_init = &curl_global_init;
  f.easy_init = &curl_easy_init;
  f.easy_cleanup = &curl_easy_cleanup;
  f.easy_perform = &curl_easy_perform;
  f.easy_setopt = &curl_easy_setopt;
  f.easy_strerror = &curl_easy_strerror;
  f.free = &curl_free;
  f.url = &curl_url;
  f.url_set = &curl_url_set;
  f.url_get = &curl_url_get;
  f.url_cleanup = &curl_url_cleanup;
  return f;
}
