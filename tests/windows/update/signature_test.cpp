// Update signatures in the Windows build (libsodium from the dependency
// prefix), against a build that Debian's minisign signed in both forms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "update/signature.h"

namespace {

const std::filesystem::path fixtures = std::filesystem::path(OSTRAKIT_FIXTURES) / "minisign";

std::string text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(UpdateSignature, MinisignSignaturesVerify) {
  const auto key = parseMinisignKey(text(fixtures / "key.pub"));
  ASSERT_TRUE(key) << key.error();
  const auto prehashed = verifyMinisign(fixtures / "build.bin", text(fixtures / "build.bin.minisig"), *key);
  ASSERT_TRUE(prehashed) << prehashed.error();
  EXPECT_EQ(*prehashed, "fixture build, prehashed");
  const auto plain = verifyMinisign(fixtures / "build.bin", text(fixtures / "build.bin.legacy.minisig"), *key);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, "fixture build, plain");

  // The same signature does not fit another file.
  const auto other = std::filesystem::temp_directory_path() / "ostrakit-other.bin";
  std::ofstream(other, std::ios::binary) << text(fixtures / "build.bin") << "x";
  EXPECT_EQ(verifyMinisign(other, text(fixtures / "build.bin.minisig"), *key).error(), "签名与新版本文件不符");
  std::filesystem::remove(other);
}
