// The libzip functions the tool installer calls, as one table. Only an
// install unpacks archives, so libzip (and the crypto library it links for
// encrypted archives) is not part of the program's start: on Linux the
// system's libzip is opened on first use; on Windows it is linked in and the
// table points at the linked functions. Both builds call through the table.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <zip.h>

// Each member has the type the header in use declares.
struct zipFunctions {
  decltype(&zip_open) open = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_strerror) strerror = nullptr;
  decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&zip_error_strerror) error_strerror = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_get_name) get_name = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_file_get_external_attributes) file_get_external_attributes = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_file_strerror) file_strerror = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
};

// The platform part: the table filled from `library` (Linux: a file name for
// dlopen, empty for the system's libzip.so.4; Windows: ignored, the linked
// library), or why it cannot be.
std::expected<zipFunctions, std::string> loadZipFunctions(std::string_view library = {});

// libzip loaded, once per process and thread-safe: the table, or the error
// text an install fails with.
std::expected<const zipFunctions*, std::string> zipLibrary();
