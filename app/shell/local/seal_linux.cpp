// The seal on Linux: XSalsa20-Poly1305 (libsodium's secretbox) under a
// random 32-byte key that lives in the per-user data folder as "cred.key",
// readable only by the user. A seal is
//   version byte 1 | 24-byte nonce | 16-byte tag | ciphertext,
// with a fresh random nonce for every seal, so a seal copied from another
// account (another key) or altered by a single bit fails to open.
#include "local/seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sodium.h>

#include "base/bytes.h"
#include "os/privatefile.h"

namespace {

constexpr unsigned char sealVersion = 1;
constexpr std::size_t headerSize = 1 + crypto_secretbox_NONCEBYTES;

// Wiped when it goes out of scope.
struct secretKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~secretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// A new key is written under "cred.key." + 16 hexadecimal digits + ".tmp" first.

std::filesystem::path keyPath(const std::filesystem::path& dir) { return dir / "cred.key"; }

std::string errnoText(std::string_view op, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", op, path.string(), std::strerror(err));
}

std::expected<void, std::string> ready() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) return std::unexpected(std::string("libsodium 初始化失败"));
  return {};
}

// Reads the key; ENOENT in `missing` when there is no key file yet.
std::expected<void, std::string> readKey(const std::filesystem::path& dir, secretKey& key, bool* missing = nullptr) {
  const auto path = keyPath(dir);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (missing) *missing = err == ENOENT;
    return std::unexpected(errnoText("open", path, err));
  }
  // One byte more than a key, to tell a longer file from a whole key.
  unsigned char buf[crypto_secretbox_KEYBYTES + 1];
  std::size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != key.bytes.size()) {
    sodium_memzero(buf, sizeof buf);
    return std::unexpected(fmt::format("密钥文件 {} 已损坏(应为{}字节)", path.string(), key.bytes.size()));
  }
  std::memcpy(key.bytes.data(), buf, key.bytes.size());
  sodium_memzero(buf, sizeof buf);
  return {};
}

// The user's key, made at the first seal. A new key is written whole to a
// file of its own and then linked to "cred.key", which fails when the name
// exists (as O_EXCL would): the key file appears complete or not at all, and
// of two processes creating it at once both end up with the same key.
std::expected<void, std::string> loadOrCreateKey(const std::filesystem::path& dir, secretKey& key) {
  bool missing = false;
  if (auto r = readKey(dir, key, &missing); r || !missing) return r;
  if (auto r = makePrivateDirs(dir); !r) return r;

  secretKey fresh;
  randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
  const auto staged = dir / fmt::format("cred.key.{}.tmp", randomHex(stagedTagBytes));
  if (auto r = writeNewPrivateFile(staged, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()),
                                                            fresh.bytes.size()));
      !r) {
    ::unlink(staged.c_str());
    return r;
  }
  const auto path = keyPath(dir);
  const int linked = ::link(staged.c_str(), path.c_str());
  const int err = errno;
  ::unlink(staged.c_str());
  if (linked == 0) {
    key.bytes = fresh.bytes;
    return {};
  }
  if (err == EEXIST) return readKey(dir, key);  // another save made it first
  return std::unexpected(errnoText("link", path, err));
}

}  // namespace

bool isStagedKeyName(std::string_view name) { return isStagedName(name, "cred.key", stagedTagBytes * 2); }

std::expected<std::string, std::string> sealSecret(std::string_view secret, const std::filesystem::path& keyDir) {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  secretKey key;
  if (auto r = loadOrCreateKey(keyDir, key); !r) return std::unexpected(r.error());
  std::string blob(headerSize + crypto_secretbox_MACBYTES + secret.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = sealVersion;
  randombytes_buf(out + 1, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + headerSize, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                        out + 1, key.bytes.data());
  return blob;
}

std::expected<std::string, std::string> unsealSecret(std::string_view blob, const std::filesystem::path& keyDir) {
  if (auto r = ready(); !r) return std::unexpected(r.error());
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  if (blob.size() < headerSize + crypto_secretbox_MACBYTES || in[0] != sealVersion)
    return std::unexpected(std::string("密文格式无效"));
  secretKey key;
  if (auto r = readKey(keyDir, key); !r) return std::unexpected(r.error());
  std::string plain(blob.size() - headerSize - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + headerSize,
                                 blob.size() - headerSize, in + 1, key.bytes.data()) != 0)
    return std::unexpected(std::string("密文与当前用户的密钥不符或已损坏"));
  return plain;
}
