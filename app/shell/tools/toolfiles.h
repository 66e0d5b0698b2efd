// What the user does with an installed tool's files beside starting it:
// check them against the tool's file list (the repair's first step; the page
// then downloads the tool again), remove them (uninstall), and show the tool
// in the file manager. Routes /app/tool/verify, /app/tool/uninstall and
// /app/tool/reveal; the file list is tools/toolmanifest.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct httpRequest;
struct httpResponse;

// What an uninstall did in the tool folder.
struct uninstallResult {
  bool listed = false;             // the tool had a file list (else only its main file went)
  int removed = 0;                 // files removed
  int shared = 0;                  // listed files kept because another tool's list names them too
  std::vector<std::string> failed; // listed files that could not be removed (in use, no right)
  std::vector<std::string> left;   // other files still in the folder (made by the user), relative
  bool folderGone = false;         // the tool folder itself was empty afterwards and went
};

// Removes the tool `toolKey` from `folder`: exactly the files of its list
// (none outside the folder, none that another tool's list in the same folder
// names), then the folders that became empty, the folder itself included.
// Without a list, only `mainFile` (relative to the folder) goes. A partial
// download of this tool goes too. Files that could not be removed stay in
// the list, so a later uninstall tries them again.
uninstallResult uninstallFiles(const std::filesystem::path& folder, const std::string& toolKey,
                               const std::string& mainFile);

void handleToolVerify(const httpRequest& req, httpResponse& res);
void handleToolUninstall(const httpRequest& req, httpResponse& res);
void handleToolReveal(const httpRequest& req, httpResponse& res);
