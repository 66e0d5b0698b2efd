#include "tools/ziplib.h"

#include <dlfcn.h>

#include <utility>

namespace {

template <typename Fn>
bool bind(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  return out != nullptr;
}

}  // namespace

std::expected<zipFunctions, std::string> loadZipFunctions(std::string_view library) {
  const std::string name = library.empty() ? std::string("libzip.so.4") : std::string(library);
  // Local, and kept for the life of the process.
  void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return std::unexpected("zip library unavailable (" + (why ? std::string(why) : name) + ")");
  }
  zipFunctions f;
  const char* missing = nullptr;
  for (const auto& [ok, fn] :
       {std::pair{bind(lib, "zip_open", f.open), "zip_open"},
        {bind(lib, "zip_discard", f.discard), "zip_discard"},
        {bind(lib, "zip_strerror", f.strerror), "zip_strerror"},
        {bind(lib, "zip_error_init_with_code", f.error_init_with_code), "zip_error_init_with_code"},
        {bind(lib, "zip_error_strerror", f.error_strerror), "zip_error_strerror"},
        {bind(lib, "zip_error_fini", f.error_fini), "zip_error_fini"},
        {bind(lib, "zip_get_num_entries", f.get_num_entries), "zip_get_num_entries"},
        {bind(lib, "zip_get_name", f.get_name), "zip_get_name"},
        {bind(lib, "zip_stat_init", f.stat_init), "zip_stat_init"},
        {bind(lib, "zip_stat_index", f.stat_index), "zip_stat_index"},
        {bind(lib, "zip_file_get_external_attributes", f.file_get_external_attributes),
         "zip_file_get_external_attributes"},
        {bind(lib, "zip_fopen_index", f.fopen_index), "zip_fopen_index"},
        {bind(lib, "zip_fread", f.fread), "zip_fread"},
        {bind(lib, "zip_file_strerror", f.file_strerror), "zip_file_strerror"},
        {bind(lib, "zip_fclose", f.fclose), "zip_fclose"}})
    if (!ok && !missing) missing = fn;
  if (missing) {
    dlclose(lib);
    return std::unexpected("zip library unavailable (" + name + " has no " + missing + ")");
  }
  return f;
}
