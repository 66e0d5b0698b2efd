/*
 * Opens libzip at run time and fills the function table by symbol name, so that callers reach the
 * library only through the table.
 */
#include "tools/ziplib.h"

#include "os/libload_linux.h"

std::expected<zipFunctions, std::string> loadZipFunctions(std::string_view library) {
  auto lib = lateLibrary::open(library.empty() ? "libzip.so.4" : std::string(library), "zip library unavailable");
  if (!lib) return std::unexpected(lib.error());
  zipFunctions f;
  lib->bind("zip_open", f.open);
  lib->bind("zip_discard", f.discard);
  lib->bind("zip_strerror", f.strerror);
  lib->bind("zip_error_init_with_code", f.error_init_with_code);
  lib->bind("zip_error_strerror", f.error_strerror);
  lib->bind("zip_error_fini", f.error_fini);
  lib->bind("zip_get_num_entries", f.get_num_entries);
  lib->bind("zip_get_name", f.get_name);
  lib->bind("zip_stat_init", f.stat_init);
  lib->bind("zip_stat_index", f.stat_index);
  lib->bind("zip_file_get_external_attributes", f.file_get_external_attributes);
  lib->bind("zip_fopen_index", f.fopen_index);
  lib->bind("zip_fread", f.fread);
  lib->bind("zip_file_strerror", f.file_strerror);
  lib->bind("zip_fclose", f.fclose);
  // The single bind calls are not checked one by one; complete() is asked once after the last of
  // them, and the table is handed out only when it reports success.
  if (auto done = lib->complete(); !done) return std::unexpected(done.error());
  return f;
}
