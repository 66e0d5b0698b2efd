// The libcurl functions the shell calls, as one table. Only downloads, https
// and proxied requests need libcurl, so it is not part of the program's start:
// on Linux the system's libcurl (GnuTLS flavour) is opened on first use, with
// TLS and the protocol libraries it brings; on Windows it is linked in and the
// table points at the linked functions. Both builds call through the table.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <curl/curl.h>

// Each member has the type the header in use declares.
struct curlFunctions {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
};

// The platform part: the table filled from `library` (Linux: a file name for
// dlopen, empty for the system's libcurl-gnutls.so.4; Windows: ignored, the
// linked library), or why it cannot be. Also tells libcurl's SSH library,
// where there is one, to skip the eager set-up of its crypto library: the
// shell speaks only HTTP and HTTPS, and that set-up costs OpenSSL's libcrypto
// a megabyte and a half of resident memory. Does not call global_init.
std::expected<curlFunctions, std::string> loadCurlFunctions(std::string_view library = {});

// libcurl loaded and initialised, once per process and thread-safe: the
// table, or the error text every request that needs it fails with.
std::expected<const curlFunctions*, std::string> curlLibrary();
