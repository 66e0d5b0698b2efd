// Tool paths: a tool is a folder (`install_dir`) and a main file (`exe_path`)
// relative to the shell folder; how the two become one absolute path, and how
// paths are compared. The installed check is in tools/toolcheck.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path rules of a platform. Windows: "\" separates, "/" is turned into it,
// a drive ("C:") or share ("\\host\share") prefix is kept, names compare
// without case. POSIX: "/" separates, "\" (as written in the catalogue for
// Windows) is turned into it, names compare exactly.
enum class pathStyle { windows, posix };

inline constexpr pathStyle nativePathStyle =
    std::filesystem::path::preferred_separator == '\\' ? pathStyle::windows : pathStyle::posix;

// The text with every separator of the other style turned into the style's
// own.
std::string withSeparators(std::string_view s, pathStyle style = nativePathStyle);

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

// Whether two paths name the same file by text alone: both cleaned, and on
// Windows compared without case.
bool samePath(std::string_view a, std::string_view b, pathStyle style = nativePathStyle);

// The key under which tables keep a path, equal for two paths exactly when
// samePath holds: cleaned, and lower-cased on Windows.
std::string pathKey(std::string_view path, pathStyle style = nativePathStyle);

// The names the shell keeps in the tools' base folder for itself: its
// executable (`exeName`), the web view runtime folders, the posters, the logs,
// the update's staging file, the environment set-up's downloads, a tool
// folder's temporary file, the web profile. A tool may name none of them.
bool isShellOwnedName(std::string_view element, std::string_view exeName, pathStyle style);

// Why a tool's folder `dir` with its main file `exe` may not be used, or
// nothing when it may: after cleaning, the folder must be a proper subfolder
// of the tools' base folder (not the base itself, no drive, share or stream,
// no ".."), and neither the folder nor the main file may name what the shell
// owns there (isShellOwnedName of the folder's first element). Windows names
// are compared as the system reads them: without case, trailing dots and
// blanks dropped, and names with a tilde refused, since a short name
// ("OSTRAK~1", "MICR~TUH.X64") may stand for any long one.
std::optional<std::string> toolFolderProblem(std::string_view dir, std::string_view exe, std::string_view exeName,
                                             pathStyle style = nativePathStyle);

// The same inside `baseFolder`, also refusing a folder that holds, or lies
// inside, one of the per-user folders the shell keeps (`ownedFolders`:
// absolute paths, which may lie inside the base folder; one that holds the
// base folder is left to the name rules).
std::optional<std::string> toolFolderProblemIn(const std::filesystem::path& baseFolder, std::string_view dir,
                                               std::string_view exe, std::string_view exeName,
                                               const std::vector<std::filesystem::path>& ownedFolders,
                                               pathStyle style = nativePathStyle);

// toolFolderProblemIn for the running shell: the tools' base folder
// (os/datahome.h), its executable's name, its per-user data folder and web
// profile. A shell that cannot find its own folder refuses every tool folder.
std::optional<std::string> toolFolderProblemHere(std::string_view dir, std::string_view exe);
