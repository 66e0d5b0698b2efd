#include "window/runtimelookup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>

#include <fmt/format.h>

#include "base/textutil.h"

namespace {

constexpr std::string_view minimumVersion = "86.0.616.0";

struct channel {
  const char* name;
  const char* guid;
};
constexpr std::array<channel, 4> channels{{
    {"stable", "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"beta", "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"dev", "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"canary", "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

std::string join(std::string_view dir, std::string_view rest) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += rest;
  return out;
}

bool isAbsolute(std::string_view p) {
  if (p.starts_with("\\\\")) return true;
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

std::string engineDll(const runtimeProbes& probes, std::string_view folder) {
  return join(folder, fmt::format("EBWebView\\{}\\EmbeddedBrowserWebView.dll", probes.arch));
}

bool containsNoCase(std::string_view text, std::string_view part) {
  return asciiLower(text).find(asciiLower(part)) != std::string::npos;
}

// A named folder is used as it is: when it cannot serve, that is the answer,
// as a wrong setting should be seen rather than quietly passed over.
std::expected<runtimeChoice, std::string> fixedFolder(const runtimeProbes& probes, std::string folder,
                                                      std::string source) {
  if (!isAbsolute(folder)) folder = join(probes.exeDir, folder);
  // The Edge browser's own folder may not serve as a web view runtime.
  if (containsNoCase(folder, "\\Edge\\Application\\"))
    return std::unexpected(fmt::format("{} 指向 Edge 浏览器目录,不能作为运行时: {}", source, folder));
  runtimeChoice c{.fixed = true, .folder = folder, .dll = engineDll(probes, folder), .source = std::move(source), .version = {}};
  if (!probes.isFile(c.dll)) return std::unexpected(fmt::format("{} 的目录中没有 {}", c.source, c.dll));
  return c;
}

std::string lastComponent(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  for (int i = 0; i < 4; ++i) {
    auto next = [](std::string_view& s) {
      unsigned long long v = 0;
      const auto dot = s.find('.');
      const std::string_view part = s.substr(0, dot);
      std::from_chars(part.data(), part.data() + part.size(), v);
      s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
      return v;
    };
    const auto x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::expected<runtimeChoice, std::string> chooseRuntime(const runtimeProbes& probes) {
  // A fixed folder's answer, or nothing when its signatures send the lookup on.
  const auto signedOrSkipped = [&](std::expected<runtimeChoice, std::string> c)
      -> std::optional<std::expected<runtimeChoice, std::string>> {
    if (!c || !probes.unsignedReason) return c;
    const auto why = probes.unsignedReason(c->folder, c->dll);
    if (!why) return c;
    if (probes.skipped) probes.skipped(fmt::format("{} {}: {}", c->source, c->folder, *why));
    return std::nullopt;
  };
  const auto named = probes.env("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (named && !named->empty())
    if (auto c = signedOrSkipped(fixedFolder(probes, *named, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"))) return *c;
  if (!named || !named->empty()) {
    constexpr std::string_view policy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
    bool policyTaken = false;
    for (regRoot root : {regRoot::machine, regRoot::user})
      for (const std::string& value : {probes.exeName, std::string("*")})
        if (auto folder = probes.regString(root, policy, value); folder && !folder->empty() && !policyTaken) {
          policyTaken = true;  // the first policy that names a folder is the policy
          if (auto c = signedOrSkipped(
                  fixedFolder(probes, *folder, fmt::format("策略 {}\\{}", root == regRoot::machine ? "HKLM" : "HKCU", value))))
            return *c;
        }
    if (auto folder = probes.fixedRuntimeDir())
      if (auto c = signedOrSkipped(fixedFolder(probes, *folder, "程序目录"))) return *c;
  }

  std::array<channel, 4> order = channels;
  if (probes.env("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE").value_or("") == "1") std::reverse(order.begin(), order.end());
  for (const auto& ch : order)
    for (regRoot root : {regRoot::machine, regRoot::user}) {
      const auto folder = probes.regString(
          root, fmt::format("SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{}", ch.guid), "EBWebView");
      if (!folder || folder->empty()) continue;
      const std::string version = lastComponent(*folder);
      if (compareVersions(version, minimumVersion) < 0) continue;
      runtimeChoice c{.fixed = false, .folder = *folder, .dll = engineDll(probes, *folder),
                      .source = fmt::format("已安装 {} {}", ch.name, root == regRoot::machine ? "HKLM" : "HKCU"),
                      .version = version};
      if (probes.isFile(c.dll)) return c;
    }
  return std::unexpected(std::string("未找到可用的 WebView2 运行时"));
}
