// Referral posters: the page draws the picture, the shell writes it into the
// posters folder beside the executable and shows it in the file manager.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct httpRequest;
struct httpResponse;

// The file name a suggested poster name is saved under: every character
// outside ASCII letters, digits, "-", "." and "_" becomes one "_" (a Chinese
// character, a slash or a colon each count once), and ".png" is appended
// unless the result already ends with it (case-sensitive) and is at least 4
// characters long. The result never names a folder: separators are gone and
// "." or ".." alone gain the ending.
std::string posterFileName(std::string_view suggested);

// The picture of a "data:image/png;base64," address; nothing when the prefix
// differs (letter case included) or the rest is not standard padded base64.
// Why it failed is told by the two reasons below.
enum class posterDataError { notPng, invalid };
std::expected<std::string, posterDataError> decodePosterData(std::string_view dataUrl);

// Whether `name` is the temporary name a poster save writes under: "." + a
// name posterFileName returns + "." + 12 lowercase hexadecimal digits + ".tmp".
bool isStagedPosterName(std::string_view name);

// Writes `bytes` as `dir`/`name` through a temporary name in the same folder
// that is renamed over the target once the whole picture is on the disk, so a
// failed save never leaves half a picture under the real name. The folder and
// its parents are created when missing. Before writing, it removes the
// temporary files of any poster that killed saves left in the folder more
// than an hour ago. The error carries the system's reason.
struct posterWriteError {
  bool folder = false;  // creating the folder failed
  std::string reason;
};
std::expected<std::filesystem::path, posterWriteError> writePosterFile(const std::filesystem::path& dir,
                                                                       const std::string& name,
                                                                       std::string_view bytes);

// /app/poster, body {"image": data URL, "name": suggested name}
//   → {"msg","ok"[, "path"]}
void handlePosterSave(const httpRequest& req, httpResponse& res);
