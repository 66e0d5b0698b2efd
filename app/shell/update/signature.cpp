#include "update/signature.h"

#include <fstream>
#include <vector>

#include <sodium.h>

#include "base/bytes.h"
#include "base/textutil.h"

namespace {

constexpr std::string_view trustedPrefix = "trusted comment: ";
constexpr std::string_view untrustedPrefix = "untrusted comment: ";

bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::expected<std::vector<std::uint8_t>, std::string> base64(std::string_view text, std::size_t size) {
  const auto bytes = base64Bytes(trimBlanks(text));
  if (!bytes || bytes->size() != size) return std::unexpected(std::string("无效的 base64 数据"));
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// BLAKE2b-512 of the file (the prehashed form), or the whole file (the plain form).
std::expected<std::vector<std::uint8_t>, std::string> message(const std::filesystem::path& file, bool prehashed) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("无法读取新版本文件"));
  std::vector<std::uint8_t> whole;
  crypto_generichash_state h;
  crypto_generichash_init(&h, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(65536);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    const auto* p = reinterpret_cast<const std::uint8_t*>(buf.data());
    if (prehashed) crypto_generichash_update(&h, p, n);
    else whole.insert(whole.end(), p, p + n);
  }
  if (in.bad()) return std::unexpected(std::string("无法读取新版本文件"));
  if (!prehashed) return whole;
  std::vector<std::uint8_t> digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&h, digest.data(), digest.size());
  return digest;
}

}  // namespace

std::expected<minisignKey, std::string> parseMinisignKey(std::string_view text) {
  if (!ready()) return std::unexpected(std::string("加密库初始化失败"));
  std::string_view line;
  for (auto l : lines(text)) {
    l = trimBlanks(l);
    if (l.empty() || l.starts_with(untrustedPrefix)) continue;
    line = l;
    break;
  }
  if (line.empty()) return std::unexpected(std::string("未配置更新签名公钥"));
  auto raw = base64(line, 42);
  if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::unexpected(std::string("更新签名公钥格式无效"));
  minisignKey k;
  std::copy(raw->begin() + 2, raw->begin() + 10, k.id.begin());
  std::copy(raw->begin() + 10, raw->end(), k.key.begin());
  return k;
}

std::expected<std::string, std::string> verifyMinisign(const std::filesystem::path& file, std::string_view signature,
                                                       const minisignKey& key) {
  if (!ready()) return std::unexpected(std::string("加密库初始化失败"));
  const auto ls = lines(signature);
  if (ls.size() < 4 || !ls[0].starts_with(untrustedPrefix) || !ls[2].starts_with(trustedPrefix))
    return std::unexpected(std::string("签名文件格式无效"));
  const auto sig = base64(ls[1], 74);
  const auto global = base64(ls[3], 64);
  if (!sig || !global) return std::unexpected(std::string("签名文件格式无效"));
  const std::uint8_t a0 = (*sig)[0], a1 = (*sig)[1];
  const bool prehashed = a0 == 'E' && a1 == 'D';
  if (!prehashed && !(a0 == 'E' && a1 == 'd')) return std::unexpected(std::string("不支持的签名算法"));
  if (!std::equal(key.id.begin(), key.id.end(), sig->begin() + 2))
    return std::unexpected(std::string("签名密钥与本程序的更新公钥不符"));
  const std::uint8_t* s = sig->data() + 10;
  const auto msg = message(file, prehashed);
  if (!msg) return std::unexpected(msg.error());
  if (crypto_sign_verify_detached(s, msg->data(), msg->size(), key.key.data()) != 0)
    return std::unexpected(std::string("签名与新版本文件不符"));
  // The trusted comment is signed together with the file's signature.
  const std::string_view comment = ls[2].substr(trustedPrefix.size());
  std::vector<std::uint8_t> signedComment(s, s + 64);
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(), key.key.data()) != 0)
    return std::unexpected(std::string("签名的可信注释被改动"));
  return std::string(comment);
}
