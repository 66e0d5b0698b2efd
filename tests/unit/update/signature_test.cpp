#include <gtest/gtest.h>

#include <fstream>

#include "common/minisign.h"
#include "common/testserver.h"
#include "update/signature.h"

namespace {

namespace fs = std::filesystem;

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ostrakit-sig-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    key = minisignPair::make(dir / "k1");
    other = minisignPair::make(dir / "k2");
    ASSERT_FALSE(key.publicLine.empty()) << "minisign missing (scripts/deps-linux.sh installs it)";
    file = dir / "build.exe";
    std::ofstream(file, std::ios::binary) << std::string(200000, 'x') << "end";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string sigText() { return readWhole(file.string() + ".minisig"); }

  fs::path dir, file;
  minisignPair key, other;
};

}  // namespace

TEST_F(Signatures, BothFormsOfAGoodSignatureVerifyWithTheirTrustedComment) {
  const auto k = parseMinisignKey(key.publicLine);
  ASSERT_TRUE(k) << k.error();
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain" : "prehashed");
    ASSERT_TRUE(key.sign(file, legacy, "build 20261211"));
    const auto v = verifyMinisign(file, sigText(), *k);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, "build 20261211");
  }
  // The whole .pub file works as well as its key line.
  EXPECT_TRUE(parseMinisignKey(readWhole(key.dir / "key.pub")));
}

TEST_F(Signatures, EveryTamperingIsRefused) {
  const auto k = parseMinisignKey(key.publicLine);
  ASSERT_TRUE(k);
  ASSERT_TRUE(key.sign(file));
  const std::string good = sigText();
  auto replaceLine = [&](int n, const std::string& with) {
    std::istringstream in(good);
    std::string line, out;
    for (int i = 0; std::getline(in, line); ++i) out += (i == n ? with : line) + "\n";
    return out;
  };
  auto flipped = [&](int n) {
    std::istringstream in(good);
    std::string line;
    for (int i = 0; i <= n; ++i) std::getline(in, line);
    line[20] = line[20] == 'A' ? 'B' : 'A';
    return replaceLine(n, line);
  };
  struct {
    const char* name;
    std::string sig;
    std::string reason;
  } cases[] = {
      {"empty", "", "签名文件格式无效"},
      {"not a signature", "<html>404</html>\n", "签名文件格式无效"},
      {"signature bytes changed", flipped(1), ""},
      {"trusted comment changed", replaceLine(2, "trusted comment: build 99999999"), "签名的可信注释被改动"},
      {"global signature changed", flipped(3), "签名的可信注释被改动"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = verifyMinisign(file, c.sig, *k);
    ASSERT_FALSE(v);
    if (!c.reason.empty()) EXPECT_EQ(v.error(), c.reason);
  }

  // Another key's signature: its key id does not match.
  ASSERT_TRUE(other.sign(file));
  EXPECT_EQ(verifyMinisign(file, sigText(), *k).error(), "签名密钥与本程序的更新公钥不符");

  // A file cut short (or changed) after signing.
  ASSERT_TRUE(key.sign(file));
  fs::resize_file(file, fs::file_size(file) - 1);
  EXPECT_EQ(verifyMinisign(file, sigText(), *k).error(), "签名与新版本文件不符");
}

TEST(SignatureKeys, MissingOrMalformedKeys) {
  EXPECT_EQ(parseMinisignKey("").error(), "未配置更新签名公钥");
  EXPECT_EQ(parseMinisignKey("untrusted comment: minisign public key\n").error(), "未配置更新签名公钥");
  EXPECT_EQ(parseMinisignKey("not base64!").error(), "更新签名公钥格式无效");
  // Right length, wrong algorithm tag.
  EXPECT_EQ(parseMinisignKey("WFgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA").error(), "更新签名公钥格式无效");
}
