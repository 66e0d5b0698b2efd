// The executable's own resources as Windows reads them: the version record,
// the manifest and the icon.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/utf16_win.h"

namespace {

// Checks the resources embedded in a built executable, which is read from disk by its path and not
// run. One test copies the version block into a buffer and queries both the fixed numbers and the
// named strings from it, finding the string table through the block's own translation entry. The
// other maps the executable as data and reads its manifest text and its icon at several sizes.
const std::wstring exe = widen(OSTRAKIT_EXE_FOR_TESTS);

std::wstring versionString(const std::vector<BYTE>& info, const wchar_t* name) {
  struct translation {
    WORD language, codePage;
  }* t = nullptr;
  UINT len = 0;
  // One translation entry is two 16-bit words, so fewer than 4 bytes hold no complete entry.
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &len) || len < 4)
    return L"<no translation>";
  wchar_t path[128];
  // The table name is both words as four hex digits each: 0x0409 and 0x04b0 give 040904b0.
  swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &len)) return L"<missing>";
  // For strings the length counts characters including the terminating null, which is dropped
  // here; a zero length must not wrap around.
  return std::wstring(value, len ? len - 1 : 0);
}

}  // namespace

TEST(Resources, VersionRecord) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version record in " << OSTRAKIT_EXE_FOR_TESTS;
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Each half packs two 16-bit parts, high word first, so the two together read 2026.12.10.0.
  EXPECT_EQ(fixed->dwFileVersionMS, (2026u << 16) | 12u);
  EXPECT_EQ(fixed->dwFileVersionLS, 10u << 16);

  const struct {
    const wchar_t* name;
    const char* value;
  } strings[] = {
      {L"ProductVersion", "2026.12.10"},
      {L"ProductName", "Ostrakit"},
      {L"InternalName", "Ostrakit"},
      {L"OriginalFilename", "Ostrakit.exe"},
      {L"CompanyName", "Tarrowby"},
      {L"FileDescription", "Ostrakit - 传世Vell引擎辅助工具集"},
      {L"Comments", "传世Vell引擎辅助工具集合客户端"},
  };
  for (const auto& s : strings) EXPECT_EQ(narrow(versionString(info, s.name)), s.value) << narrow(s.name);
}

TEST(Resources, ManifestAndIcon) {
  HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr);
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(r, nullptr);
  // Resource data carries no terminating null, so the length has to come from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
  EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
  for (const char* os : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                         "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
    EXPECT_NE(manifest.find(os), std::string::npos) << os;
  EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
  EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos);

  for (int size : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(m, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    ICONINFO ii{};
    if (icon && GetIconInfo(static_cast<HICON>(icon), &ii)) {
      BITMAP bm{};
      // A monochrome icon has no colour bitmap; its mask stacks two images vertically, so the
      // width still holds.
      GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
      EXPECT_EQ(bm.bmWidth, size);
      // GetIconInfo hands out new bitmaps that the caller must delete, separately from the icon.
      if (ii.hbmColor) DeleteObject(ii.hbmColor);
      DeleteObject(ii.hbmMask);
      DestroyIcon(static_cast<HICON>(icon));
    }
  }
  FreeLibrary(m);
}
