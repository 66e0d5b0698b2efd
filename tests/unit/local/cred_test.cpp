#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/bytes.h"
#include "common/credrace.h"
#include "local/credstore.h"
#include "logs/format.h"
#include "os/account.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A fresh store folder per test (not yet created: the first save makes it)
// and the log lines the store wrote.
class CredStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / fmt::format("ostrakit-cred-{}", std::random_device{}());
    fs::remove_all(root);
    fs::create_directories(root);
    dir = root / "home" / "Ostrakit";
  }
  void TearDown() override { fs::remove_all(root); }

  credLogger logger() {
    return [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logs.emplace_back(line);
    };
  }
  nlohmann::json save(std::string_view body, const fs::path& at) { return credSaveReply(body, at, logger()); }
  nlohmann::json save(std::string_view body) { return save(body, dir); }
  nlohmann::json load(const fs::path& at) { return credLoadReply(at, logger()); }
  nlohmann::json load() { return load(dir); }
  static std::string saveBody(std::string_view user, std::string_view pass, bool remember = true) {
    return nlohmann::json{{"username", user}, {"password", pass}, {"remember", remember}}.dump();
  }
  static nlohmann::json loaded(std::string_view user, std::string_view pass) {
    return {{"password", pass}, {"username", user}};
  }
  std::string fileText() const { return fileText(dir); }
  static std::string fileText(const fs::path& at) {
    std::ifstream in(credFilePath(at), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeFile(std::string_view text) const {
    fs::create_directories(dir);
    std::ofstream(credFilePath(dir), std::ios::binary) << text;
  }
  std::string lastLog() const { return logs.empty() ? std::string() : logs.back(); }

  fs::path root, dir;
  std::mutex logMutex;
  std::vector<std::string> logs;
};

const nlohmann::json okReply = {{"ok", true}};
const nlohmann::json emptyLogin = {{"password", ""}, {"username", ""}};

std::string adminText() { return vText(isAdministrator()); }

}  // namespace

TEST(CredFile, WritesIndentedOrderedEscapedWithoutFinalLineFeed) {
  EXPECT_EQ(credFileText({"gm<01>&co", "QUJD"}),
            "{\n  \"username\": \"gm\\u003c01\\u003e\\u0026co\",\n  \"password_seal\": \"QUJD\"\n}");
  EXPECT_EQ(credFileText({"管理员", ""}), "{\n  \"username\": \"管理员\",\n  \"password_seal\": \"\"\n}");
}

TEST(CredFile, ParsesObjectsOfTextsOnly) {
  struct { std::string text; std::optional<std::pair<std::string, std::string>> want; } cases[] = {
      {credFileText({"a<b", "c2Vl"}), std::pair{"a<b", "c2Vl"}},
      {R"({"username":"a"})", std::pair{"a", ""}},
      {R"({"password_seal":null,"extra":1})", std::pair{"", ""}},
      {"null", std::pair{"", ""}},
      {R"({"username":5,"password_seal":"x"})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"({"username":"a","password_seal":"QU)", std::nullopt},  // cut short
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseCredData(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) EXPECT_EQ(std::pair(got->username, got->passwordSeal), *c.want) << c.text;
  }
}

TEST(Base64, EncodesWithPaddingAndDecodesTheValidPrefix) {
  using namespace std::string_literals;
  for (const auto& s : {""s, "A"s, "AB"s, "ABC"s, "ABCD"s, "\xff\x00\xfe\x80"s})
    EXPECT_EQ(base64BytesPrefix(base64Text(s)), s);
  EXPECT_EQ(base64Text("ABCD"), "QUJDRA==");
  EXPECT_EQ(base64Text("ABCDE"), "QUJDREU=");
  EXPECT_EQ(base64Text(std::string("\xfb\xff", 2)), "+/8=");
  struct { std::string text, bytes; } prefixes[] = {
      {"QUJD!!!!", "ABC"},       // fault in the second group
      {"QUJDR!==", "ABC"},       // fault inside a padded group
      {"QUJDRA", "ABC"},         // last group incomplete
      {"QUJD\r\nREVG", "ABCDEF"},  // line breaks are skipped
      {"QUJDRA==QUJD", "ABCD"},  // padding ends the text
      {"****", ""},
  };
  for (const auto& p : prefixes) EXPECT_EQ(base64BytesPrefix(p.text), p.bytes) << p.text;
}

// One save, then one load, from a store that may hold an earlier login.
TEST_F(CredStore, SaveThenLoad) {
  const std::string account = accountName();
  struct {
    const char* name;
    bool earlier;  // a login is stored before the save
    std::string body;
    nlohmann::json reply;
    nlohmann::json login;  // what the load then answers
    std::vector<std::string> saveLog;  // exact lines, or "*part" for a line that contains part
  } cases[] = {
      {"remembered", false, saveBody("gm-zhang", "s3cret!"), okReply, loaded("gm-zhang", "s3cret!"),
       {fmt::format("凭证: 保存(账户={} 管理员={} 用户名长度=8 密码长度=7)", account, adminText()), "*已加密保存"}},
      {"markup in the name", false, saveBody("a<b>&c", "pw"), okReply, loaded("a<b>&c", "pw"),
       {"*保存(", "*已加密保存"}},
      {"non-ASCII and spaces in the password", false, saveBody("老王", " 密码 Пароль\t😀 "), okReply,
       loaded("老王", " 密码 Пароль\t😀 "),
       {fmt::format("凭证: 保存(账户={} 管理员={} 用户名长度=6 密码长度=26)", account, adminText()), "*已加密保存"}},
      {"replaces an earlier login", true, saveBody("second", "two"), okReply, loaded("second", "two"),
       {"*保存(", "*已加密保存"}},
      {"remember false forgets", true, saveBody("gm", "pw", false), okReply, emptyLogin,
       {"凭证: 未勾选记住或密码为空,删除已存凭证"}},
      {"empty password forgets", true, saveBody("gm", ""), okReply, emptyLogin,
       {"凭证: 未勾选记住或密码为空,删除已存凭证"}},
      {"forgetting with nothing stored", false, saveBody("gm", "pw", false), okReply, emptyLogin,
       {"凭证: 未勾选记住或密码为空,删除已存凭证"}},
      {"empty body", true, "", {{"msg", "参数错误"}, {"ok", false}}, loaded("first", "one"), {}},
      {"null body", true, "null", {{"msg", "参数错误"}, {"ok", false}}, loaded("first", "one"), {}},
      {"remember is not a boolean", true, R"({"username":"a","password":"b","remember":"yes"})",
       {{"msg", "参数错误"}, {"ok", false}}, loaded("first", "one"), {}},
      {"name is not a text", true, R"({"username":1,"password":"b","remember":true})",
       {{"msg", "参数错误"}, {"ok", false}}, loaded("first", "one"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    if (c.earlier) ASSERT_EQ(save(saveBody("first", "one")), okReply);
    logs.clear();

    EXPECT_EQ(save(c.body), c.reply);
    ASSERT_EQ(logs.size(), c.saveLog.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
      const auto& want = c.saveLog[i];
      if (want.starts_with("*"))
        EXPECT_NE(logs[i].find(want.substr(1)), std::string::npos) << logs[i];
      else
        EXPECT_EQ(logs[i], want);
    }

    const auto saveLines = logs;
    logs.clear();
    EXPECT_EQ(load(), c.login);
    ASSERT_EQ(logs.size(), 1u);
    const auto user = c.login["username"].get<std::string>(), pass = c.login["password"].get<std::string>();
    if (!user.empty()) {
      EXPECT_EQ(logs[0], fmt::format("凭证: 读取成功(账户={} 用户名长度={} 密码长度={})", account, user.size(),
                                     pass.size()));
      const auto stored = loadCred(dir);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->username, user);
      EXPECT_EQ(stored->password, pass);
    } else {
      EXPECT_TRUE(logs[0].starts_with("凭证: 文件不存在或读取失败(可能被清理软件删除): ")) << logs[0];
      EXPECT_FALSE(fs::exists(credFilePath(dir)));
      EXPECT_FALSE(loadCred(dir));
    }
    // No line ever holds what the user typed.
    for (const auto& line : saveLines) {
      EXPECT_EQ(line.find("gm-zhang"), std::string::npos) << line;
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find("Пароль"), std::string::npos) << line;
    }
  }
}

TEST_F(CredStore, FileHoldsTheNameAndOnlyASealOfThePassword) {
  ASSERT_EQ(save(saveBody("a<b", "hunter2-пароль")), okReply);
  const std::string text = fileText();
  const auto cred = parseCredData(text);
  ASSERT_TRUE(cred);
  EXPECT_EQ(text, credFileText(*cred));  // the exact layout, \u003c included
  EXPECT_NE(text.find("\"username\": \"a\\u003cb\""), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(base64Text(base64BytesPrefix(cred->passwordSeal)), cred->passwordSeal);  // valid base64
  EXPECT_EQ(lastLog(), fmt::format("凭证: 已加密保存(密文{}字节)", cred->passwordSeal.size()));

  // A fresh seal every time, even of the same password.
  ASSERT_EQ(save(saveBody("a<b", "hunter2-пароль")), okReply);
  EXPECT_NE(parseCredData(fileText())->passwordSeal, cred->passwordSeal);

  // Private folder, file and key; no temporary file left behind.
  auto mode = [](const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  EXPECT_EQ(mode(dir.parent_path()), 0700u);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(credFilePath(dir)), 0600u);
  EXPECT_EQ(mode(dir / "cred.key"), 0600u);
  EXPECT_EQ(fs::file_size(dir / "cred.key"), 32u);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"cred.json", "cred.key"}));
}

TEST_F(CredStore, UnreadableFilesLoadAsEmptyFields) {
  // A seal made in another store (another user's key), and one in a store
  // that has no key at all.
  const fs::path other = root / "other";
  ASSERT_EQ(save(saveBody("gm", "pw"), other), okReply);
  const std::string foreign = fileText(other);
  ASSERT_EQ(save(saveBody("mine", "pw")), okReply);  // this store gets a key of its own

  const std::string dpapi = fmt::format("凭证: DPAPI 解密失败(当前账户={} 管理员={},与加密时账户不同即失败): 解密失败: ",
                                        accountName(), adminText());
  struct { const char* name; std::optional<std::string> file; std::string line; bool keepKey = true; } cases[] = {
      {"only a name", R"({"username":"a"})", "凭证: 文件格式异常(共16字节,可能是写入中途被截断)"},
      {"cut short", R"({"username":"a","pass)", "凭证: 文件格式异常(共21字节,可能是写入中途被截断)"},
      {"empty", "", "凭证: 文件格式异常(共0字节,可能是写入中途被截断)"},
      {"another user's seal", foreign, dpapi},
      {"no key for the seal", foreign, dpapi, false},
      {"seal not base64", credFileText({"gm", "!!!!"}), dpapi},
      {"seal altered", credFileText({"gm", "AQ" + std::string(60, 'A')}), dpapi},
      {"missing", std::nullopt, "凭证: 文件不存在或读取失败(可能被清理软件删除): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) writeFile(*c.file);
    else fs::remove(credFilePath(dir));
    if (!c.keepKey) fs::remove(dir / "cred.key");
    logs.clear();
    EXPECT_EQ(load(), emptyLogin);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with(c.line)) << logs[0];
    if (c.line == dpapi) EXPECT_GT(logs[0].size(), c.line.size()) << "the seal's error is told";
    EXPECT_FALSE(loadCred(dir));
  }
}

TEST_F(CredStore, NoLocationRefusesBothWays) {
  EXPECT_EQ(load({}), emptyLogin);
  EXPECT_EQ(lastLog(), "凭证: 无法定位存储目录(读取)");
  for (bool remember : {true, false}) {
    logs.clear();
    EXPECT_EQ(save(saveBody("gm", "pw", remember), {}), (nlohmann::json{{"msg", "无法定位存储目录"}, {"ok", false}}));
    EXPECT_EQ(logs, std::vector<std::string>{"凭证: 无法定位存储目录(保存)"});
  }
  EXPECT_FALSE(loadCred(fs::path()));
}

TEST_F(CredStore, FailedReplaceKeepsNoTemporaryFile) {
  fs::create_directories(credFilePath(dir) / "occupied");  // a folder where the file goes
  EXPECT_EQ(save(saveBody("gm", "pw")), (nlohmann::json{{"msg", "写入失败"}, {"ok", false}}));
  EXPECT_TRUE(lastLog().starts_with("凭证: 替换失败: ")) << lastLog();
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"cred.json", "cred.key"}));
}

// A save removes the temporary files of the record and of a new key that
// killed saves left over an hour ago, and keeps one another save may still be
// writing.
TEST_F(CredStore, SaveRemovesStaleStagedFiles) {
  fs::create_directories(dir);
  const auto now = fs::file_time_type::clock::now();
  for (const auto& [name, written] : {std::pair{"cred.json.0123456789abcdef.tmp", now - 2h},
                                      std::pair{"cred.key.0123456789abcdef.tmp", now - 2h},
                                      std::pair{"cred.json.ffffffffffffffff.tmp", now}}) {
    std::ofstream(dir / name) << "half";
    fs::last_write_time(dir / name, written);
  }
  ASSERT_EQ(save(saveBody("gm", "pw")), okReply);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"cred.json", "cred.key", "cred.json.ffffffffffffffff.tmp"}));
}

// Saves at the same moment, while loads run: every load sees a whole record
// that was written, and the file left at the end is one of them.
TEST_F(CredStore, ConcurrentSavesNeverMix) {
  const auto got = credrace::race(dir, 8, 25);
  EXPECT_EQ(got.failures, 0);
  EXPECT_EQ(got.strays, 0) << "of " << got.loads << " loads";
  ASSERT_TRUE(got.last);
  EXPECT_TRUE(credrace::isWritten(*got.last));
  EXPECT_TRUE(parseCredData(fileText()));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"cred.json", "cred.key"}));
}

// Stores made at the same moment by two processes' first saves agree on one key.
TEST_F(CredStore, FirstSavesAtOnceShareOneKey) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (credSaveReply(saveBody(fmt::format("u{}", i), "pw"), dir, [](std::string_view) {}) != okReply) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const auto got = loadCred(dir);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->password, "pw");
}
