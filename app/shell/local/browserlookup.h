// Which desktop browser opens an outside link: the order of the lookup on each
// platform, written against views of the registry, environment and files so
// that both orders run with fakes anywhere. The platform files supply the real
// views and start the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A browser ready to start: the program's full path and its arguments (the
// address among them).
struct browserCommand {
  std::string program;
  std::vector<std::string> args;
};

// ---- Windows ----

enum class regRoot { currentUser, localMachine, classesRoot };

struct winRegistryView {
  // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded) of a key opened for
  // reading values; the empty name is the key's default value.
  std::function<std::optional<std::string>(regRoot, const std::string& key, const std::string& name)> readString;
  // An existing entry that is not a folder.
  std::function<bool(const std::string& path)> isFile;
};

// The first two are preferred over the user's default, the other three follow it.
inline constexpr const char* preferredBrowsers[] = {"360se.exe", "360chrome.exe"};
inline constexpr const char* fallbackBrowsers[] = {"chrome.exe", "msedge.exe", "iexplore.exe"};

// App Paths entry of `exeName`, under the current user, then the machine:
// the default value, trimmed, outer quotes removed, naming an existing file.
std::optional<std::string> winAppPath(const winRegistryView& reg, std::string_view exeName);

// The program of the user's http association: UserChoice ProgId, then its
// shell\open\command.
std::optional<std::string> winDefaultBrowser(const winRegistryView& reg);

// The program at the start of a command line: the quoted first part, or the
// text up to the first blank; only when it ends in ".exe" (any case) and names
// an existing file.
std::optional<std::string> extractExeFromCmd(std::string_view cmd, const std::function<bool(const std::string&)>& isFile);

// Preferred browsers, the default browser, the fallback browsers: first hit.
std::optional<std::string> winFindBrowser(const winRegistryView& reg);

// ---- Linux ----

struct linuxDesktopView {
  std::function<std::optional<std::string>(const std::string& name)> env;  // a set, non-empty variable
  // The desktop's default browser as a desktop-file id ("firefox.desktop"),
  // from `xdg-settings get default-web-browser`.
  std::function<std::optional<std::string>()> defaultBrowserId;
  std::function<std::optional<std::string>(const std::string& path)> readFile;
  std::function<bool(const std::string& path)> isExecutable;  // an executable regular file
};

// Browsers looked for on PATH when neither $BROWSER nor the desktop names one.
inline constexpr const char* commonLinuxBrowsers[] = {
    "x-www-browser", "firefox", "firefox-esr", "google-chrome", "google-chrome-stable", "chromium",
    "chromium-browser", "microsoft-edge", "microsoft-edge-stable", "brave-browser", "vivaldi", "opera",
    "epiphany-browser", "epiphany", "falkon", "konqueror"};

// $BROWSER (":"-separated commands, "%s" standing for the address or the
// address appended), the desktop's default browser (its desktop file's Exec
// line), the common browsers on PATH: first one whose program exists.
std::optional<browserCommand> linuxFindBrowser(const linuxDesktopView& view, const std::string& url);

// A program name looked up in the ":"-separated `path` list (a name with a
// "/" is taken as it is).
std::optional<std::string> searchPath(std::string_view name, std::string_view path,
                                      const std::function<bool(const std::string&)>& isExecutable);

// The words of a desktop file's Exec value with the field codes expanded for
// `url`; the address is appended when no %u %U %f %F takes it. Nothing when
// the value cannot be parsed (an unclosed quote) or when the address would be
// the program itself (a field code in the first word).
std::optional<std::vector<std::string>> expandDesktopExec(std::string_view exec, const std::string& url);
