#include "tools/ziplib.h"

// The Windows build links libzip statically from the dependency prefix
// (scripts/win-deps.sh): the table points at the linked functions. Pages of
// the library that are never called are never made resident.
std::expected<zipFunctions, std::string> loadZipFunctions(std::string_view) {
  zipFunctions f;
  f.open = &zip_open;
  f.discard = &zip_discard;
  f.strerror = &zip_strerror;
  f.error_init_with_code = &zip_error_init_with_code;
  f.error_strerror = &zip_error_strerror;
  f.error_fini = &zip_error_fini;
  f.get_num_entries = &zip_get_num_entries;
  f.get_name = &zip_get_name;
  f.stat_init = &zip_stat_init;
  f.stat_index = &zip_stat_index;
  f.file_get_external_attributes = &zip_file_get_external_attributes;
  f.fopen_index = &zip_fopen_index;
  f.fread = &zip_fread;
  f.file_strerror = &zip_file_strerror;
  f.fclose = &zip_fclose;
  return f;
}
