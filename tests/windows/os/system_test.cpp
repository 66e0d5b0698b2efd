// The Win32 side of the machine and process facts, on a real Wine system.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/bytes.h"
#include "os/datahome.h"
#include "os/paths.h"
#include "os/system.h"
#include "os/utf16_win.h"
#include "service/listener.h"
#include "service/localservice.h"

TEST(Utf16, RoundTripsTextOutsideTheAnsiCodePage) {
  const std::string text = "日志 Ostrakit ✓ 😀";
  const std::wstring w = widen(text);
  EXPECT_EQ(w, L"日志 Ostrakit ✓ 😀");
  EXPECT_EQ(narrow(w), text);
  EXPECT_EQ(widen(""), L"");
}

TEST(Platform, MainThreadIsASingleThreadedApartment) {
  int argc = 0;
  char** argv = nullptr;
  initPlatform(argc, argv);
  // Asking for the multithreaded apartment now must be refused.
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, RPC_E_CHANGED_MODE);
  if (SUCCEEDED(hr)) CoUninitialize();
}

TEST(Platform, ExecutablePathIsThisProgram) {
  const auto exe = executablePath();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "ostrakit-win-tests.exe");
  ASSERT_TRUE(shellDir());
  EXPECT_EQ(*shellDir(), exe->parent_path());
}

TEST(Platform, RoamingDataFolderFollowsAppData) {
  wchar_t saved[32768];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
  SetEnvironmentVariableW(L"APPDATA", L"C:\\用户数据\\Roaming");
  EXPECT_EQ(pathText(roamingDataDir()), "C:\\用户数据\\Roaming");
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  EXPECT_TRUE(roamingDataDir().empty());
  SetEnvironmentVariableW(L"APPDATA", n ? saved : nullptr);
}

// An installed copy whose folder it cannot write keeps its tools, posters and
// logs in %LOCALAPPDATA%\Ostrakit; writability is tried with a file.
TEST(Platform, InstalledDataFolderFollowsLocalAppData) {
  wchar_t saved[32768];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 32768);
  ASSERT_GT(n, 0u) << "Wine sets LOCALAPPDATA";
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\用户数据\\Local");
  EXPECT_EQ(pathText(installedDataDir()), "C:\\用户数据\\Local\\Ostrakit");
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_TRUE(installedDataDir().empty());
  SetEnvironmentVariableW(L"LOCALAPPDATA", n ? saved : nullptr);

  const auto here = shellDir();
  ASSERT_TRUE(here);
  EXPECT_TRUE(folderWritable(*here));
  EXPECT_FALSE(folderWritable(*here / L"没有这个文件夹"));
  const auto home = chooseDataHome(*here, installedDataDir(), [](const std::filesystem::path&) { return false; },
                                   [](const std::filesystem::path&) { return false; });
  EXPECT_FALSE(home.besideProgram);
  EXPECT_EQ(home.dir.filename(), L"Ostrakit");
  EXPECT_EQ(home.dir.parent_path(), std::filesystem::path(std::wstring(saved, n)));
  // The program's own folder is writable here: the portable layout.
  EXPECT_TRUE(dataHomeInfo().besideProgram);
  EXPECT_EQ(dataHome(), here);
}

TEST(Platform, RandomBytesAndServiceKey) {
  unsigned char a[64] = {}, b[64] = {}, zero[64] = {};
  randomBytes(a, sizeof a);
  randomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
  const std::string key = newServiceKey();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Platform, UserAccountNameIsTheSignedInUser) {
  wchar_t buf[257];
  DWORD n = 257;
  ASSERT_TRUE(GetUserNameW(buf, &n));
  EXPECT_EQ(userAccountName(), narrow(buf));
  EXPECT_FALSE(userAccountName().empty());
}

TEST(Platform, LocalTimeMatchesTheSystemClock) {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  const std::tm tm = localTime(std::time(nullptr));
  EXPECT_EQ(tm.tm_year + 1900, st.wYear);
  EXPECT_EQ(tm.tm_mon + 1, st.wMonth);
  EXPECT_EQ(tm.tm_mday, st.wDay);
  EXPECT_EQ(tm.tm_hour, st.wHour);
}

TEST(Listener, PortCannotBeTakenOverWhileListening) {
  localService svc;
  auto port = openListener(svc, 0);
  ASSERT_TRUE(port) << port.error();
  // A second socket that asks for address reuse must still be refused.
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(*port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  ::closesocket(s);
  // Wine refuses the bind above either way; what Windows needs is the
  // exclusive option on the listener, and never address reuse.
  SOCKET t = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  configureListenSocket(static_cast<std::uintptr_t>(t));
  BOOL exclusive = FALSE, reuse = TRUE;
  int len = sizeof exclusive;
  ::getsockopt(t, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &len);
  len = sizeof reuse;
  ::getsockopt(t, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&reuse), &len);
  EXPECT_TRUE(exclusive);
  EXPECT_FALSE(reuse);
  ::closesocket(t);
  // The preferred port, once taken, makes the next listener fall back.
  localService second;
  auto other = openListener(second, static_cast<unsigned>(*port));
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, *port);
}
