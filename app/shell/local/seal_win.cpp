// The seal on Windows: DPAPI under the current user's logon credentials, with
// no description, no entropy, no prompt and flags 0, so only the same Windows
// account can open it. crypt32's functions are bound by name at first use.
#include "local/seal.h"

#include "os/errortext_win.h"
#include "os/sysfunc_win.h"

namespace {

// DPAPI's DATA_BLOB: a byte count and the bytes.
struct dataBlob {
  DWORD cbData;
  BYTE* pbData;
};

typedef BOOL WINAPI protectFn(dataBlob* in, const wchar_t* description, dataBlob* entropy, void* reserved,
                              void* prompt, DWORD flags, dataBlob* out);
typedef BOOL WINAPI unprotectFn(dataBlob* in, wchar_t** description, dataBlob* entropy, void* reserved,
                                void* prompt, DWORD flags, dataBlob* out);

dataBlob blobOf(std::string_view bytes) {
  return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Copies the system's output and releases it (wiping it first when it holds
// a secret).
std::string takeOutput(dataBlob& out, bool secret) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (secret) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

bool isStagedKeyName(std::string_view) { return false; }

std::expected<std::string, std::string> sealSecret(std::string_view secret, const std::filesystem::path&) {
  static const auto protect = systemFunction<protectFn>(L"crypt32.dll", "CryptProtectData");
  if (!protect) return std::unexpected(systemErrorText(ERROR_PROC_NOT_FOUND));
  if (secret.size() > MAXDWORD) return std::unexpected(systemErrorText(ERROR_INVALID_PARAMETER));
  dataBlob in = blobOf(secret);
  dataBlob out{};
  if (!protect(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::unexpected(systemErrorText(GetLastError()));
  return takeOutput(out, false);
}

std::expected<std::string, std::string> unsealSecret(std::string_view blob, const std::filesystem::path&) {
  static const auto unprotect = systemFunction<unprotectFn>(L"crypt32.dll", "CryptUnprotectData");
  if (!unprotect) return std::unexpected(systemErrorText(ERROR_PROC_NOT_FOUND));
  if (blob.size() > MAXDWORD) return std::unexpected(systemErrorText(ERROR_INVALID_PARAMETER));
  dataBlob in = blobOf(blob);
  dataBlob out{};
  if (!unprotect(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
    return std::unexpected(systemErrorText(GetLastError()));
  return takeOutput(out, true);
}
