// Tool paths: a tool is a folder (`install_dir`) and a main file (`exe_path`)
// relative to the shell folder. Also the installed check and the route
// /app/tool/check.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace httplib { struct Request; struct Response; }

// The path rules of a platform. Windows: "\" separates, "/" is turned into it,
// a drive ("C:") or share ("\\host\share") prefix is kept, names compare
// without case. POSIX: "/" separates, "\" (as written in the catalogue for
// Windows) is turned into it, names compare exactly.
enum class pathStyle { windows, posix };

inline constexpr pathStyle nativePathStyle =
    std::filesystem::path::preferred_separator == '\\' ? pathStyle::windows : pathStyle::posix;

// Lexical cleaning: duplicate separators and "." elements removed, ".."
// elements resolved (never above the root or the drive/share prefix), no
// trailing separator; "" becomes ".". The other separator is turned into the
// style's own first.
std::string cleanPath(std::string_view path, pathStyle style);

// The tool path inside `shellFolder`: dir and exe trimmed of blanks; empty when
// either is empty or contains ".." anywhere; otherwise the three joined and
// cleaned. Leading separators of dir and exe do not make them absolute, and a
// drive letter in dir stays a name inside the shell folder.
std::string joinToolPath(std::string_view shellFolder, std::string_view dir, std::string_view exe, pathStyle style);

// joinToolPath with the running executable's folder (empty when unknown).
std::string toolAbsPath(std::string_view dir, std::string_view exe);

// True when the entry exists and is not a folder; any error counts as false.
bool fileExists(const std::string& path);

// Whether two paths name the same file by text alone: both cleaned, and on
// Windows compared without case.
bool samePath(std::string_view a, std::string_view b, pathStyle style = nativePathStyle);

// The key under which every spelling of one path meets: cleanPath, and in
// lower case where file names ignore letter case (Windows).
std::string pathKey(std::string_view path, pathStyle style = nativePathStyle);

// /app/tool/check?dir=…&exe=…  →  {"installed":bool}
void handleToolCheck(const httplib::Request& req, httplib::Response& res);
