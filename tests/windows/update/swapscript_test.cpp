// The replacement script of the self-update as PowerShell receives it: the
// exact text, and -EncodedCommand decoded back with the system's own Base64
// and UTF-16.
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/swapscript.h"

TEST(SwapScript, ExactTextAndItsEncoding) {
  const std::filesystem::path exe = L"C:\\Users\\O'Brien\u2019s\\\U0001D11E 工具\\Ostrakit.exe";
  const std::filesystem::path staging = exe.parent_path() / L".update_new.exe";
  const std::wstring want =
      L"Start-Sleep -Seconds 2; Move-Item -LiteralPath 'C:\\Users\\O''Brien\u2019\u2019s\\\U0001D11E 工具\\.update_new.exe' "
      L"-Destination 'C:\\Users\\O''Brien\u2019\u2019s\\\U0001D11E 工具\\Ostrakit.exe' -Force; "
      L"Start-Process -FilePath 'C:\\Users\\O''Brien\u2019\u2019s\\\U0001D11E 工具\\Ostrakit.exe'";
  const std::string script = powershellSwapScript(staging, exe);
  const std::string b64 = encodedCommand(script);

  DWORD size = 0;
  ASSERT_TRUE(CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr));
  std::vector<BYTE> bytes(size);
  ASSERT_TRUE(CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr));
  ASSERT_EQ(size % 2, 0u);
  const std::wstring decoded(reinterpret_cast<const wchar_t*>(bytes.data()), size / 2);
  EXPECT_EQ(decoded, want);
  EXPECT_EQ(b64.size() % 4, 0u);
}
