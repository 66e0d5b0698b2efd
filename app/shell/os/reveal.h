// Shows a file in the desktop's file manager.
#pragma once

#include <filesystem>

// Opens a file-manager window on the folder of `path` with the file selected.
// Not waited for; a failure to start is ignored.
void revealInFileManager(const std::filesystem::path& path);
