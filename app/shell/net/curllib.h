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

struct curlFunctions {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  void (*free)(void* p) = nullptr;
  CURLU* (*url)() = nullptr;
  CURLUcode (*url_set)(CURLU* u, CURLUPart part, const char* content, unsigned int flags) = nullptr;
  CURLUcode (*url_get)(const CURLU* u, CURLUPart part, char** out, unsigned int flags) = nullptr;
  void (*url_cleanup)(CURLU* u) = nullptr;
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
