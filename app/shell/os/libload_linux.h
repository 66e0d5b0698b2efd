// Linux only: a system library opened when it is first needed rather than
// linked, for what only some actions use (downloads, https, installs). It is
// opened local (its symbols and those of what it brings stay out of the
// program's global scope) and stays open for the life of the process.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

class lateLibrary {
 public:
  // Opens `file` (a soname). The error text begins with `what`
  // ("HTTP client unavailable") and gives the loader's reason.
  static std::expected<lateLibrary, std::string> open(const std::string& file, std::string_view what);

  // Binds the function `name` into `out`; a missing one is remembered.
  template <typename Fn>
  void bind(const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(symbol(name));
    if (!out && !missing_) missing_ = name;
  }
  // A symbol of the library or of what it links, or nullptr.
  void* symbol(const char* name) const;
  // After the binds: nothing, or the error text naming the first function
  // missing (the library is then closed).
  std::expected<void, std::string> complete();

 private:
  lateLibrary(void* handle, std::string file, std::string_view what) : handle_(handle), file_(std::move(file)), what_(what) {}
  void* handle_;
  std::string file_;
  std::string what_;
  const char* missing_ = nullptr;
};
