// Where the web view keeps the user's web profile (local storage holds the
// session token): folders named after the executable, so a renamed copy
// starts with a fresh profile. Created private to the user.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// The profile's folders: Linux "webprofile" in the program's XDG data folder
// and the program's XDG cache folder, Windows one folder in the roaming
// application data. Empty when the per-user folders are unknown.
std::vector<std::filesystem::path> webProfileDirs();

// Creates the profile's folders (only the user may enter them; an existing
// one is narrowed to that) and answers them.
std::expected<std::vector<std::filesystem::path>, std::string> makeWebProfileDirs();
