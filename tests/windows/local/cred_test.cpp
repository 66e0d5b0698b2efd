// The credential store on Windows: the DPAPI seal, wide paths, the file's
// replacement while other saves and loads run.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "common/credrace.h"
#include "local/credstore.h"
#include "local/seal.h"
#include "os/account.h"
#include "os/paths.h"
#include "os/utf16_win.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string saveBody(std::string_view user, std::string_view pass, bool remember = true) {
  return nlohmann::json{{"username", user}, {"password", pass}, {"remember", remember}}.dump();
}

const nlohmann::json okReply = {{"ok", true}};

class WinCredStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / pathFromText(fmt::format("ostrakit 凭证 {}", GetCurrentProcessId()));
    fs::remove_all(root);
    dir = root / "Roaming" / "Ostrakit";
  }
  void TearDown() override { fs::remove_all(root); }

  credLogger logger() {
    return [this](std::string_view line) { logs.emplace_back(line); };
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path root, dir;
  std::vector<std::string> logs;
};

}  // namespace

TEST(DpapiSeal, RoundTripsBytesAndIsARealProtectedBlob) {
  const std::string secret = "密码 Пароль\t😀 " + std::string("\0\xff", 2);
  const auto blob = sealSecret(secret, {});
  ASSERT_TRUE(blob) << blob.error();
  // A DPAPI blob: it begins with its version, 1 (then Windows names the
  // provider by GUID, Wine by a text of its own).
  ASSERT_GT(blob->size(), secret.size() + 4);
  EXPECT_EQ(blob->substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(blob->find("Пароль"), std::string::npos);

  const auto back = unsealSecret(*blob, {});
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, secret);
}

TEST(DpapiSeal, DamagedBlobsFailWithTheSystemsText) {
  const auto blob = sealSecret("pw", {});
  ASSERT_TRUE(blob) << blob.error();
  std::string flipped = *blob;
  flipped[flipped.size() - 5] ^= 0x40;
  for (const std::string& bad : {flipped, blob->substr(0, blob->size() / 2), std::string(), std::string("garbage")}) {
    const auto r = unsealSecret(bad, {});
    ASSERT_FALSE(r) << "unsealed " << bad.size() << " bytes";
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(WinAccount, NamesTheSignedInUser) {
  wchar_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_NE(accountName(), "?");
  EXPECT_EQ(accountName(), narrow(std::wstring_view(name, size - 1)));
}

TEST_F(WinCredStore, SavesUnderAWidePathAndLoadsBack) {
  ASSERT_EQ(credSaveReply(saveBody("gm<老王>", " 密码 Пароль "), dir, logger()), okReply) << logs.back();
  const std::string text = readAll(credFilePath(dir));
  const auto cred = parseCredData(text);
  ASSERT_TRUE(cred) << text;
  EXPECT_EQ(text, credFileText({"gm<老王>", cred->passwordSeal}));
  EXPECT_NE(text.find("gm\\u003c老王\\u003e"), std::string::npos) << text;
  // The seal is DPAPI's blob (version 1) in base64; no key file of our own on Windows.
  EXPECT_TRUE(cred->passwordSeal.starts_with("AQAAA")) << cred->passwordSeal;
  const auto blob = base64BytesPrefix(cred->passwordSeal);
  ASSERT_TRUE(unsealSecret(blob, {}));
  EXPECT_EQ(*unsealSecret(blob, {}), " 密码 Пароль ");
  EXPECT_EQ(names(), (std::set<std::string>{"cred.json"}));
  EXPECT_EQ(logs.back(), fmt::format("凭证: 已加密保存(密文{}字节)", cred->passwordSeal.size()));

  logs.clear();
  EXPECT_EQ(credLoadReply(dir, logger()), (nlohmann::json{{"password", " 密码 Пароль "}, {"username", "gm<老王>"}}));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], fmt::format("凭证: 读取成功(账户={} 用户名长度=10 密码长度=21)", accountName()));

  ASSERT_EQ(credSaveReply(saveBody("gm", "pw", false), dir, logger()), okReply);
  EXPECT_FALSE(fs::exists(credFilePath(dir)));
}

TEST_F(WinCredStore, DamagedSealLogsTheAccountAndTheSystemsText) {
  ASSERT_EQ(credSaveReply(saveBody("gm", "pw"), dir, logger()), okReply);
  auto cred = *parseCredData(readAll(credFilePath(dir)));
  // A character in the sealed bytes near the end (ciphertext and its check).
  auto& c = cred.passwordSeal[cred.passwordSeal.size() - 10];
  c = c == 'A' ? 'B' : 'A';
  std::ofstream(credFilePath(dir), std::ios::binary | std::ios::trunc) << credFileText(cred);
  logs.clear();
  EXPECT_EQ(credLoadReply(dir, logger()), (nlohmann::json{{"password", ""}, {"username", ""}}));
  ASSERT_EQ(logs.size(), 1u);
  const std::string head = fmt::format("凭证: DPAPI 解密失败(当前账户={} 管理员={},与加密时账户不同即失败): 解密失败: ",
                                       accountName(), isAdministrator() ? "true" : "false");
  EXPECT_TRUE(logs[0].starts_with(head)) << logs[0];
  EXPECT_GT(logs[0].size(), head.size());
}

// MoveFileExW replacing the file while other saves and loads hold it.
TEST_F(WinCredStore, ConcurrentSavesNeverMix) {
  const auto got = credrace::race(dir, 6, 10);
  EXPECT_EQ(got.failures, 0);
  EXPECT_EQ(got.strays, 0) << "of " << got.loads << " loads";
  ASSERT_TRUE(got.last);
  EXPECT_TRUE(credrace::isWritten(*got.last));
  EXPECT_EQ(names(), (std::set<std::string>{"cred.json"}));
}
