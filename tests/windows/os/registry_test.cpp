// Registry reads on the private Wine prefix: the tests write the values they
// expect into HKLM and put the prefix's own values back afterwards.
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "os/system.h"

namespace {

const wchar_t* const cryptoKey = L"SOFTWARE\\Microsoft\\Cryptography";
const wchar_t* const versionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// One saved registry value, restored (or removed again) when the test ends.
class savedValue {
 public:
  savedValue(const wchar_t* key, const wchar_t* name, REGSAM view = KEY_WOW64_64KEY) : name_(name) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | view, nullptr, &key_,
                    nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      data_.resize(size);
      RegQueryValueExW(key_, name, nullptr, &type_, data_.data(), &size);
      had_ = true;
    }
  }
  ~savedValue() {
    if (had_) RegSetValueExW(key_, name_, 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
    else RegDeleteValueW(key_, name_);
    RegCloseKey(key_);
  }
  void setText(const std::wstring& v) {
    ASSERT_EQ(RegSetValueExW(key_, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                             static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void setNumber(DWORD v) {
    ASSERT_EQ(RegSetValueExW(key_, name_, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
  }
  void remove() { RegDeleteValueW(key_, name_); }

 private:
  HKEY key_ = nullptr;
  const wchar_t* name_;
  DWORD type_ = 0;
  std::basic_string<BYTE> data_;
  bool had_ = false;
};

}  // namespace

TEST(MachineGuid, ReadsTheValueOfTheNativeView) {
  savedValue native(cryptoKey, L"MachineGuid");
  savedValue wow32(cryptoKey, L"MachineGuid", KEY_WOW64_32KEY);
  native.setText(L"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  wow32.setText(L"ffffffff-ffff-ffff-ffff-ffffffffffff");
  EXPECT_EQ(machineGuid(), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

TEST(MachineGuid, MissingOrNotATextIsEmpty) {
  savedValue v(cryptoKey, L"MachineGuid");
  v.remove();
  EXPECT_EQ(machineGuid(), "");
  v.setNumber(42);
  EXPECT_EQ(machineGuid(), "");
}

TEST(MachineGuid, ThePrefixHasOne) {
  // The value Wine made for this prefix: 36 characters in GUID form.
  const std::string g = machineGuid();
  ASSERT_EQ(g.size(), 36u) << g;
  EXPECT_EQ(g[8], '-');
  EXPECT_EQ(g[23], '-');
}

TEST(SystemName, ProductNameAndBuildNumber) {
  struct row {
    std::optional<std::wstring> product, build;
    std::string expected;
  } rows[] = {
      {L"Windows 10 Pro", L"19045", "Windows 10 Pro build 19045"},
      {L"Windows 7 旗舰版", L"7601", "Windows 7 旗舰版 build 7601"},
      {L"", L"22631", "Windows build 22631"},
      {std::nullopt, L"22631", "Windows build 22631"},
      {L"Windows 8.1", L"", "Windows 8.1"},
      {L"Windows 8.1", std::nullopt, "Windows 8.1"},
      {std::nullopt, std::nullopt, "Windows"},
  };
  savedValue product(versionKey, L"ProductName");
  savedValue build(versionKey, L"CurrentBuildNumber");
  for (const auto& r : rows) {
    if (r.product) product.setText(*r.product);
    else product.remove();
    if (r.build) build.setText(*r.build);
    else build.remove();
    EXPECT_EQ(systemName(), r.expected);
  }
}
