#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/httprecord.h"
#include "common/testserver.h"
#include "local/browser.h"
#include "local/browserlookup.h"
#include "local/openurl.h"

namespace {

// A registry and file system of our own making.
struct fakeWindows {
  std::map<std::tuple<regRoot, std::string, std::string>, std::string> values;
  std::set<std::string> files;
  void appPath(regRoot root, const std::string& exe, const std::string& value) {
    values[{root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe, ""}] = value;
  }
  void defaultBrowser(const std::string& progId, const std::string& command) {
    values[{regRoot::currentUser, "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
            "ProgId"}] = progId;
    values[{regRoot::classesRoot, progId + "\\shell\\open\\command", ""}] = command;
  }
  winRegistryView view() const {
    return {[this](regRoot r, const std::string& k, const std::string& n) -> std::optional<std::string> {
              auto it = values.find({r, k, n});
              if (it == values.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::string& p) { return files.count(p) > 0; }};
  }
};

const std::string se = "C:\\Program Files\\360\\360se6\\Application\\360se.exe";
const std::string chrome360 = "C:\\Users\\u\\AppData\\Local\\360Chrome\\Chrome\\Application\\360chrome.exe";
const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string ie = "C:\\Program Files\\Internet Explorer\\iexplore.exe";
const std::string firefox = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";

}  // namespace

TEST(BrowserLookupWindows, Order) {
  fakeWindows w;
  w.files = {se, chrome360, chrome, edge, ie, firefox};
  EXPECT_EQ(winFindBrowser(w.view()), std::nullopt);

  w.appPath(regRoot::localMachine, "iexplore.exe", ie);
  w.appPath(regRoot::localMachine, "msedge.exe", edge);
  EXPECT_EQ(winFindBrowser(w.view()), edge);  // fallbacks in their order
  w.appPath(regRoot::currentUser, "chrome.exe", chrome);
  EXPECT_EQ(winFindBrowser(w.view()), chrome);

  w.defaultBrowser("FirefoxURL-308046B0AF4A39CB", "\"" + firefox + "\" -osint -url \"%1\"");
  EXPECT_EQ(winFindBrowser(w.view()), firefox);  // the user's default before the fallbacks

  w.appPath(regRoot::localMachine, "360chrome.exe", chrome360);
  EXPECT_EQ(winFindBrowser(w.view()), chrome360);  // preferred before the default
  w.appPath(regRoot::localMachine, "360se.exe", "  \"" + se + "\"  ");  // quoted, with blanks
  EXPECT_EQ(winFindBrowser(w.view()), se);
}

TEST(BrowserLookupWindows, AppPathRootsAndMissingFiles) {
  fakeWindows w;
  w.files = {chrome};
  w.appPath(regRoot::currentUser, "chrome.exe", "C:\\deleted\\chrome.exe");
  w.appPath(regRoot::localMachine, "chrome.exe", chrome);
  EXPECT_EQ(winAppPath(w.view(), "chrome.exe"), chrome);  // the deleted one is skipped
  w.files.clear();
  EXPECT_EQ(winAppPath(w.view(), "chrome.exe"), std::nullopt);
  w.files = {"C:\\Tools"};
  w.appPath(regRoot::currentUser, "x.exe", "\"\"");
  EXPECT_EQ(winAppPath(w.view(), "x.exe"), std::nullopt);

  // A default browser that no longer exists falls through to the fallbacks.
  fakeWindows d;
  d.files = {edge};
  d.defaultBrowser("ChromeHTML", "\"" + chrome + "\" -- \"%1\"");
  d.appPath(regRoot::localMachine, "msedge.exe", edge);
  EXPECT_EQ(winFindBrowser(d.view()), edge);
  d.values.clear();
  d.defaultBrowser("", "");
  EXPECT_EQ(winDefaultBrowser(d.view()), std::nullopt);
}

TEST(BrowserLookupWindows, ExtractExeFromCmd) {
  const auto isFile = [](const std::string& p) {
    return p == "C:\\Browsers\\Fast.EXE" || p == "C:\\Program Files\\B\\b.exe" || p == "C:\\bin\\plain.exe";
  };
  struct {
    std::string cmd;
    std::optional<std::string> out;
  } cases[] = {
      {"\"C:\\Program Files\\B\\b.exe\" --single-argument %1", "C:\\Program Files\\B\\b.exe"},
      {"  \"C:\\Browsers\\Fast.EXE\"  ", "C:\\Browsers\\Fast.EXE"},  // capitals in the extension
      {"C:\\bin\\plain.exe %1", "C:\\bin\\plain.exe"},
      {"C:\\bin\\plain.exe\t-url %1", "C:\\bin\\plain.exe"},
      {"C:\\bin\\plain.exe", "C:\\bin\\plain.exe"},
      {"C:\\Program Files\\B\\b.exe %1", std::nullopt},  // unquoted path with a blank is cut there
      {"\"C:\\Program Files\\B\\b.exe", std::nullopt},   // no closing quote
      {"\"\" %1", std::nullopt},
      {"\"C:\\bin\\plain.com\"", std::nullopt},
      {"\"C:\\bin\\other.exe\"", std::nullopt},  // does not exist
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extractExeFromCmd(c.cmd, isFile), c.out) << c.cmd;
}

namespace {

struct fakeLinux {
  std::map<std::string, std::string> env;
  std::optional<std::string> defaultId;
  std::map<std::string, std::string> files;
  std::set<std::string> executables;
  linuxDesktopView view() const {
    return {[this](const std::string& n) -> std::optional<std::string> {
              auto it = env.find(n);
              if (it == env.end() || it->second.empty()) return std::nullopt;
              return it->second;
            },
            [this] { return defaultId; },
            [this](const std::string& p) -> std::optional<std::string> {
              auto it = files.find(p);
              if (it == files.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::string& p) { return executables.count(p) > 0; }};
  }
};

std::vector<std::string> argv(const std::optional<browserCommand>& c) {
  if (!c) return {};
  std::vector<std::string> out{c->program};
  out.insert(out.end(), c->args.begin(), c->args.end());
  return out;
}

const std::string url = "https://bbs.example.com/forum.php?mod=viewthread&tid=471";

}  // namespace

TEST(BrowserLookupLinux, Order) {
  fakeLinux l;
  l.env = {{"PATH", "/usr/local/bin:/usr/bin"}, {"HOME", "/home/u"}};
  l.executables = {"/usr/bin/chromium", "/usr/bin/firefox", "/opt/fast/fast", "/usr/bin/mybrowser"};
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/firefox", url}));

  l.defaultId = "org.example.Fast.desktop\n";
  l.files["/usr/share/applications/org.example.Fast.desktop"] =
      "[Desktop Action new]\nExec=/opt/fast/fast --private\n"
      "[Desktop Entry]\nName=Fast\nExec = /opt/fast/fast --new-tab %U\n";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/opt/fast/fast", "--new-tab", url}));

  l.env["BROWSER"] = "missing-browser:mybrowser --url=%s";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/mybrowser", "--url=" + url}));
  l.env["BROWSER"] = "mybrowser";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/mybrowser", url}));
  // An entry whose program would be the address itself names no browser.
  l.executables.insert(url);
  l.env["BROWSER"] = "%s:mybrowser";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/mybrowser", url}));
  l.executables.erase(url);

  // $BROWSER naming nothing that exists, a default whose program is gone: on to PATH.
  l.env["BROWSER"] = "/nonexistent/browser";
  l.executables.erase("/opt/fast/fast");
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/firefox", url}));
  l.executables = {};
  EXPECT_EQ(linuxFindBrowser(l.view(), url), std::nullopt);  // the caller falls back to xdg-open
}

TEST(BrowserLookupLinux, DesktopFilePlaces) {
  fakeLinux l;
  l.env = {{"PATH", "/usr/bin"}, {"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/a:/b/"}};
  l.executables = {"/usr/bin/web", "/usr/bin/local-web"};
  l.defaultId = "kde-web.desktop";
  l.files["/b/applications/kde/web.desktop"] = "[Desktop Entry]\nExec=web %u\n";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/web", url}));
  l.files["/home/u/.local/share/applications/kde-web.desktop"] = "[Desktop Entry]\nExec=local-web\n";
  EXPECT_EQ(argv(linuxFindBrowser(l.view(), url)), (std::vector<std::string>{"/usr/bin/local-web", url}));
  l.defaultId = "../../etc/evil.desktop";
  EXPECT_EQ(linuxFindBrowser(l.view(), url), std::nullopt);
}

TEST(BrowserLookupLinux, DesktopExecFieldCodes) {
  struct {
    std::string exec;
    std::optional<std::vector<std::string>> out;
  } cases[] = {
      {"firefox %u", std::vector<std::string>{"firefox", url}},
      {"chromium --profile-directory=\"Profile 1\" %U", std::vector<std::string>{"chromium", "--profile-directory=Profile 1", url}},
      {"app --icon %i --name %c %k --x=100%% %F", std::vector<std::string>{"app", "--icon", "--name", "--x=100%", url}},
      {"\"/opt/My Browser/run\" \"a\\\"b\"", std::vector<std::string>{"/opt/My Browser/run", "a\"b", url}},
      {"app %d %D --go", std::vector<std::string>{"app", "", "", "--go", url}},
      {"app \"unclosed", std::nullopt},
      {"it's a\\b", std::vector<std::string>{"it's", "a\\b", url}},  // no shell quoting outside "…"
      {"", std::nullopt},
      {"%u", std::nullopt},  // the address never becomes the program
      {"%i %U --new-window", std::nullopt},
      {"\"/opt/%f\" --go", std::nullopt},
      {"app%% %u", std::vector<std::string>{"app%", url}},
  };
  for (const auto& c : cases) EXPECT_EQ(expandDesktopExec(c.exec, url), c.out) << c.exec;
}

namespace {

std::string openUrl(const std::string& body) {
  httpRequest req;
  req.body = body;
  httpResponse res;
  handleOpenURL(req, res);
  return res.body;
}

// A temporary folder with executable scripts, and environment variables set
// for one test and restored after it.
struct sandbox {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ostrakit-browser-" + std::to_string(::getpid()));
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  sandbox() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "bin");
  }
  ~sandbox() {
    for (auto& [name, value] : saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::filesystem::remove_all(dir);
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::string script(const std::string& name, const std::string& text) {
    const auto p = dir / "bin" / name;
    std::ofstream(p) << text;
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  // Waits for a file that a started program writes.
  std::string waitFor(const std::string& name) {
    const auto p = dir / name;
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(p)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return readWhole(p);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(never written)";
  }
};

}  // namespace

TEST(OpenUrl, RefusesAnythingButHttpAndHttps) {
  sandbox s;
  s.set("BROWSER", s.script("recorder", "#!/bin/sh\necho started > " + (s.dir / "started").string() + "\n"));
  const std::string refused = "{\"msg\":\"参数错误\",\"ok\":false}\n";
  for (const char* body : {R"({"url":"HTTP://example.com/"})", R"({"url":"Https://example.com/"})",
                           R"({"url":" http://example.com/"})", R"({"url":"ftp://example.com/"})", R"({"url":""})",
                           R"({})", R"({"url":null})", R"({"url":5})", R"(["http://example.com/"])", "", "not json",
                           R"({"url":"http:/example.com"})", R"({"url":"javascript:alert(1)//http://"})"})
    EXPECT_EQ(openUrl(body), refused) << body;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(s.dir / "started"));
}

TEST(OpenUrl, StartsTheBrowserDetachedAndLogs) {
  sandbox s;
  const std::string out = (s.dir / "args").string();
  const std::string browser = s.script("fake-browser", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out + ".tmp\n/bin/mv " + out + ".tmp " + out + "\n");
  s.set("BROWSER", browser);
  const std::string target = "https://example.com/a b?x=\"1\"&y=<2>";
  EXPECT_EQ(openUrl(nlohmann::json{{"url", target}, {"other", 1}}.dump()), "{\"msg\":\"已打开\",\"ok\":true}\n");
  EXPECT_EQ(s.waitFor("args"), target + "\n");
  const auto logged = logLinesWith("box_debug.log", "打开外链: \"https://example.com/a b");
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "打开外链: \"https://example.com/a b?x=\\\"1\\\"&y=<2>\" 浏览器=\"" + browser + "\"");

  // A program that exists but cannot be started.
  const std::string broken = s.script("broken-browser", "#!/nonexistent/interpreter\n");
  s.set("BROWSER", broken);
  const std::string reply = openUrl(R"({"url":"http://example.com/broken"})");
  EXPECT_TRUE(reply.starts_with("{\"msg\":\"打开浏览器失败: ")) << reply;
  EXPECT_TRUE(reply.ends_with("\",\"ok\":false}\n")) << reply;
  const auto failed = logLinesWith("box_debug.log", "打开外链失败: \"http://example.com/broken\"");
  ASSERT_FALSE(failed.empty());
  EXPECT_TRUE(failed.back().starts_with("打开外链失败: \"http://example.com/broken\" 浏览器=\"" + broken + "\" 错误="));
}

TEST(OpenUrl, LinuxLookupOnARealDesktop) {
  sandbox s;
  const auto share = s.dir / "share";
  std::filesystem::create_directories(share / "applications");
  s.set("BROWSER", std::nullopt);
  s.set("PATH", (s.dir / "bin").string());
  s.set("XDG_DATA_HOME", share.string());
  s.set("XDG_DATA_DIRS", (s.dir / "none").string());
  EXPECT_EQ(findBrowser(url), std::nullopt);

  const std::string common = s.script("firefox", "#!/bin/sh\n");
  EXPECT_EQ(argv(findBrowser(url)), (std::vector<std::string>{common, url}));

  const std::string fav = s.script("fav-browser", "#!/bin/sh\n");
  s.script("xdg-settings", "#!/bin/sh\n[ \"$1 $2\" = \"get default-web-browser\" ] && echo fav.desktop\n");
  std::ofstream(share / "applications" / "fav.desktop") << "[Desktop Entry]\nType=Application\nExec=fav-browser --new-window %u\n";
  EXPECT_EQ(argv(findBrowser(url)), (std::vector<std::string>{fav, "--new-window", url}));

  // Nothing found: the system handler gets the address.
  std::filesystem::remove_all(s.dir / "bin");
  std::filesystem::create_directories(s.dir / "bin");
  const std::string out = (s.dir / "opened").string();
  s.script("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + out + ".tmp\n/bin/mv " + out + ".tmp " + out + "\n");
  EXPECT_EQ(openUrl(R"({"url":"http://example.com/system"})"), "{\"msg\":\"已打开\",\"ok\":true}\n");
  EXPECT_EQ(s.waitFor("opened"), "http://example.com/system");
  EXPECT_EQ(logLinesWith("box_debug.log", "打开外链: \"http://example.com/system\"").back(),
            "打开外链: \"http://example.com/system\" 无常用浏览器,走系统默认处理器");

  std::filesystem::remove_all(s.dir / "bin");
  const std::string reply = openUrl(R"({"url":"http://example.com/none"})");
  EXPECT_TRUE(reply.starts_with("{\"msg\":\"打开浏览器失败: ")) << reply;
}
