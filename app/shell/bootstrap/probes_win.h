// Windows only: the read-only probes of the runtime environment (registry,
// the patch list, administrator rights) and the system snapshot line.
#pragma once

#include <string>

bool webview2Installed();
bool vcRedistInstalled();
bool isWin61();
bool sp1Installed();
// The patch (written like "KB4490628") is installed: `wmic qfe get HotFixID`
// first, then the servicing package list in the registry.
bool kbInstalled(const std::string& kb);
bool isAdmin();
void logEnvSnapshot();

// Stage two of kbInstalled: whether a package name (as the registry lists
// it) belongs to the patch, "package_for_" + kb + "~" in any letter case.
bool isPackageOfPatch(const std::wstring& packageName, const std::string& kb);
