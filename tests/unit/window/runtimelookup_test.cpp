#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "os/fixedruntime.h"
#include "window/runtimelookup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* stable = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* beta = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const char* policy = "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

struct machine {
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> hklm, hkcu;  // "key|value" -> data
  std::set<std::string> files;
  std::optional<std::string> fixedDir;

  runtimeProbes probes() const {
    runtimeProbes p;
    p.env = [this](std::string_view n) -> std::optional<std::string> {
      if (auto it = env.find(std::string(n)); it != env.end()) return it->second;
      return std::nullopt;
    };
    p.regString = [this](regRoot r, std::string_view k, std::string_view v) -> std::optional<std::string> {
      const auto& m = r == regRoot::machine ? hklm : hkcu;
      if (auto it = m.find(std::string(k) + "|" + std::string(v)); it != m.end()) return it->second;
      return std::nullopt;
    };
    p.isFile = [this](const std::string& f) { return files.contains(f); };
    p.fixedRuntimeDir = [this] { return fixedDir; };
    p.exeDir = "C:\\Apps\\Ostrakit";
    p.exeName = "Ostrakit.exe";
    return p;
  }
};

std::string dllIn(const std::string& folder) { return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"; }

const std::string evergreenLM = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\109.0.1518.78";
const std::string evergreenCU = "C:\\Users\\gm\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::string besideExe = "C:\\Apps\\Ostrakit\\Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64";

// Both installed runtimes registered and present, the fixed folder beside the exe too.
machine everything() {
  machine m;
  m.hklm[std::string(stable) + "|EBWebView"] = evergreenLM;
  m.hkcu[std::string(stable) + "|EBWebView"] = evergreenCU;
  m.fixedDir = besideExe;
  m.files = {dllIn(evergreenLM), dllIn(evergreenCU), dllIn(besideExe)};
  return m;
}

}  // namespace

TEST(RuntimeLookup, SearchOrder) {
  struct row {
    const char* what;
    std::function<void(machine&)> change;
    std::string folder;  // "" = no runtime
    bool fixed;
  };
  const row rows[] = {
      {"the variable comes first", [](machine& m) { m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "D:\\rt"; m.files.insert(dllIn("D:\\rt")); },
       "D:\\rt", true},
      {"a relative folder is taken from the exe's folder",
       [](machine& m) { m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "rt"; m.files.insert(dllIn("C:\\Apps\\Ostrakit\\rt")); },
       "C:\\Apps\\Ostrakit\\rt", true},
      {"a named folder without the engine fails, nothing else is tried",
       [](machine& m) { m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "D:\\empty"; }, "", true},
      {"the Edge browser's folder is refused",
       [](machine& m) {
         const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0";
         m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = edge;
         m.files.insert(dllIn(edge));
       }, "", true},
      {"an empty variable asks for an installed runtime",
       [](machine& m) { m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = ""; }, evergreenLM, false},
      {"the policy for this program before the folder beside it",
       [](machine& m) { m.hkcu[std::string(policy) + "|Ostrakit.exe"] = "E:\\p"; m.files.insert(dllIn("E:\\p")); }, "E:\\p", true},
      {"the fixed folder beside the exe before installed runtimes", [](machine&) {}, besideExe, true},
      {"machine-wide before per-user", [](machine& m) { m.fixedDir.reset(); }, evergreenLM, false},
      {"a registered runtime whose engine is missing is passed over",
       [](machine& m) { m.fixedDir.reset(); m.files.erase(dllIn(evergreenLM)); }, evergreenCU, false},
      {"a leftover 0.0.0.0 entry is passed over",
       [](machine& m) { m.fixedDir.reset(); m.hklm[std::string(stable) + "|EBWebView"] = "C:\\x\\0.0.0.0"; m.files.insert(dllIn("C:\\x\\0.0.0.0")); },
       evergreenCU, false},
      {"runtimes older than 86.0.616.0 are passed over",
       [](machine& m) {
         m.fixedDir.reset();
         m.hkcu.clear();
         m.hklm[std::string(stable) + "|EBWebView"] = "C:\\x\\86.0.615.99";
         m.files.insert(dllIn("C:\\x\\86.0.615.99"));
       }, "", false},
      {"stable before beta",
       [](machine& m) { m.fixedDir.reset(); m.hklm[std::string(beta) + "|EBWebView"] = "C:\\b\\121.0.0.1"; m.files.insert(dllIn("C:\\b\\121.0.0.1")); },
       evergreenLM, false},
      {"the channel preference 1 puts beta first",
       [](machine& m) {
         m.fixedDir.reset();
         m.env["WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = "1";
         m.hklm[std::string(beta) + "|EBWebView"] = "C:\\b\\121.0.0.1";
         m.files.insert(dllIn("C:\\b\\121.0.0.1"));
       }, "C:\\b\\121.0.0.1", false},
      {"nothing anywhere", [](machine& m) { m = machine{}; }, "", false},
  };
  for (const auto& r : rows) {
    machine m = everything();
    r.change(m);
    const auto got = chooseRuntime(m.probes());
    if (r.folder.empty()) {
      EXPECT_FALSE(got.has_value()) << r.what << ": chose " << (got ? got->folder : "");
      if (!got) EXPECT_FALSE(got.error().empty()) << r.what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << r.what << ": " << got.error();
    EXPECT_EQ(got->folder, r.folder) << r.what;
    EXPECT_EQ(got->fixed, r.fixed) << r.what;
    EXPECT_EQ(got->dll, dllIn(r.folder)) << r.what;
  }
}

TEST(RuntimeLookup, InstalledRuntimeReportsItsVersionAndSource) {
  machine m = everything();
  m.fixedDir.reset();
  const auto got = chooseRuntime(m.probes());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->version, "109.0.1518.78");
  EXPECT_EQ(got->source, "已安装 stable HKLM");
}

TEST(RuntimeLookup, VersionsCompareByNumber) {
  EXPECT_LT(compareVersions("99.0.0.0", "109.0.0.0"), 0);
  EXPECT_GT(compareVersions("109.0.1518.140", "109.0.1518.78"), 0);
  EXPECT_EQ(compareVersions("86.0.616", "86.0.616.0"), 0);
}

TEST(FixedRuntime, LowestNameWithTheRuntimeExecutableWins) {
  const fs::path dir = fs::temp_directory_path() / ("ostrakit-fixedrt-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  auto make = [&](const std::string& name, const char* exe, bool asDir = false) {
    fs::create_directories(dir / name);
    if (!exe) return;
    if (asDir) fs::create_directories(dir / name / exe);
    else std::ofstream(dir / name / exe) << "x";
  };
  EXPECT_FALSE(fixedRuntimeDirIn(dir).has_value());  // the folder does not even exist
  make("Microsoft.WebView2.FixedVersionRuntime.99.0.1.0.x64", "msedgewebview2.exe");
  make("Microsoft.WebView2.FixedVersionRuntime.120.0.1.0.x64", "msedge.exe");
  make("Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64", "msedgewebview2.exe", true);  // a folder, not the program
  make("Microsoft.WebView2.FixedVersionRuntime.100.0.0.0.x64", nullptr);                        // empty
  make("microsoft.webview2.fixedversionruntime.1.x64", "msedgewebview2.exe");                    // letter case differs
  std::ofstream(dir / "Microsoft.WebView2.FixedVersionRuntime.0.cab") << "not a folder";
  // Name order, not version order: "120…" sorts before "99…".
  EXPECT_EQ(fixedRuntimeDirIn(dir), dir / "Microsoft.WebView2.FixedVersionRuntime.120.0.1.0.x64");
  fs::remove_all(dir / "Microsoft.WebView2.FixedVersionRuntime.120.0.1.0.x64");
  EXPECT_EQ(fixedRuntimeDirIn(dir), dir / "Microsoft.WebView2.FixedVersionRuntime.99.0.1.0.x64");
  fs::remove_all(dir);
}

// A fixed folder is code loaded into the shell: one whose files are not
// signed is passed over with a line, and the next source serves; the
// installed runtime is trusted as the system put it there.
TEST(RuntimeLookup, UnsignedFixedFoldersArePassedOver) {
  machine m = everything();
  const std::string named = "D:\\Runtime";
  const std::string byPolicy = "E:\\Policy";
  m.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = named;
  m.hklm[std::string(policy) + "|Ostrakit.exe"] = byPolicy;
  m.files.insert(dllIn(named));
  m.files.insert(dllIn(byPolicy));
  struct row {
    std::set<std::string> signedFolders;
    std::string chosen;
    std::vector<std::string> skipped;
  } rows[] = {
      {{named, byPolicy, besideExe}, named, {}},
      {{byPolicy, besideExe}, byPolicy, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER D:\\Runtime: 未签名"}},
      {{besideExe}, besideExe, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER D:\\Runtime: 未签名", "策略 HKLM\\Ostrakit.exe E:\\Policy: 未签名"}},
      {{}, evergreenLM,
       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER D:\\Runtime: 未签名", "策略 HKLM\\Ostrakit.exe E:\\Policy: 未签名",
        "程序目录 " + besideExe + ": 未签名"}},
  };
  for (const auto& r : rows) {
    auto p = m.probes();
    std::vector<std::string> skipped;
    p.unsignedReason = [&](const std::string& folder, const std::string& dll) -> std::optional<std::string> {
      EXPECT_EQ(dll, dllIn(folder));
      if (r.signedFolders.contains(folder)) return std::nullopt;
      return std::string("未签名");
    };
    p.skipped = [&](const std::string& line) { skipped.push_back(line); };
    const auto got = chooseRuntime(p);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->folder, r.chosen);
    EXPECT_EQ(skipped, r.skipped);
  }
}
