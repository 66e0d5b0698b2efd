#include "local/shortcut.h"

#include <windows.h>

#include <fmt/format.h>

#include "local/shortcut_win.h"
#include "os/comcall_win.h"
#include "os/registry_win.h"
#include "os/sysfunc_win.h"
#include "os/utf16_win.h"

const char* const shortcutFileName = "Ostrakit.lnk";

namespace {

// Places in the IShellLinkW and IPersistFile method tables.
namespace linkPlace {
constexpr int getPath = 3, setWorkingDirectory = 9, setShowCmd = 15, setPath = 20;
}
namespace persistPlace {
constexpr int load = 5, save = 6;
}

std::string hr8(HRESULT hr) { return fmt::format("{:08x}", static_cast<unsigned long>(hr)); }

std::wstring environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, v.data(), n);
  if (got == 0 || got >= n) return {};
  v.resize(got);
  return v;
}

std::wstring expanded(const std::wstring& s) {
  const DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::wstring out(n, L'\0');
  const DWORD got = ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  if (got == 0 || got > n) return s;
  out.resize(got - 1);
  return out;
}

// Both interfaces of one shell link object, released on every way out.
struct shellLink {
  void* link = nullptr;
  void* persist = nullptr;
  ~shellLink() {
    comRelease(persist);
    comRelease(link);
  }
};

// CoInitializeEx (its result ignored, never undone), then the shell link object.
std::optional<std::string> newShellLink(shellLink& out) {
  comInitApartment();
  const HRESULT hr = comCreate(comId::shellLinkClass, comId::shellLinkW, &out.link);
  if (FAILED(hr) || !out.link) return "COM 创建失败(" + hr8(hr) + ")";
  return std::nullopt;
}

HRESULT queryPersist(shellLink& l) {
  return comCall(l.link, unknownPlace::queryInterface, &comId::persistFile, &l.persist);
}

}  // namespace

std::optional<std::filesystem::path> desktopDirFromShellFolders() {
  for (const wchar_t* key : {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) continue;
    const auto v = regString(k, L"Desktop");
    RegCloseKey(k);
    if (v && !v->empty()) return std::filesystem::path(expanded(*v));
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> desktopDirFromProfile() {
  const std::wstring profile = environment(L"USERPROFILE");
  if (profile.empty()) return std::nullopt;
  return std::filesystem::path(profile) / L"Desktop";
}

std::optional<std::filesystem::path> desktopDir() {
  using knownFolderFn = HRESULT WINAPI(const GUID&, DWORD, HANDLE, PWSTR*);
  static const auto known = systemFunction<knownFolderFn>(L"shell32.dll", "SHGetKnownFolderPath");
  if (known) {
    PWSTR p = nullptr;
    const HRESULT hr = known(comId::desktopFolder, 0, nullptr, &p);
    std::wstring s = SUCCEEDED(hr) && p ? std::wstring(p) : std::wstring();
    comFree(p);
    if (!s.empty()) return std::filesystem::path(s);
  }
  if (auto d = desktopDirFromShellFolders()) return d;
  return desktopDirFromProfile();
}

std::optional<std::filesystem::path> lnkTarget(const std::filesystem::path& path) {
  shellLink l;
  if (newShellLink(l)) return std::nullopt;
  if (FAILED(queryPersist(l)) || !l.persist) return std::nullopt;
  if (FAILED(comCall(l.persist, persistPlace::load, path.c_str(), DWORD{0}))) return std::nullopt;  // STGM_READ
  wchar_t buf[1024] = {};
  WIN32_FIND_DATAW fd{};
  if (FAILED(comCall(l.link, linkPlace::getPath, buf, 1024, &fd, DWORD{0}))) return std::nullopt;
  if (buf[0] == L'\0') return std::nullopt;
  return std::filesystem::path(buf).lexically_normal();
}

std::optional<std::string> writeShortcut(const std::filesystem::path& path, const std::filesystem::path& target) {
  shellLink l;
  if (auto err = newShellLink(l)) return err;
  const std::wstring dir = target.parent_path().wstring();
  comCall(l.link, linkPlace::setPath, target.c_str());
  comCall(l.link, linkPlace::setWorkingDirectory, dir.c_str());
  comCall(l.link, linkPlace::setShowCmd, int{SW_SHOWNORMAL});
  if (const HRESULT hr = queryPersist(l); FAILED(hr) || !l.persist) return "查询保存接口失败(" + hr8(hr) + ")";
  if (const HRESULT hr = comCall(l.persist, persistPlace::save, path.c_str(), BOOL{TRUE}); FAILED(hr))
    return "写入失败(" + hr8(hr) + ")";
  return std::nullopt;
}

bool sameExecutable(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring x = a.lexically_normal().wstring(), y = b.lexically_normal().wstring();
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}
