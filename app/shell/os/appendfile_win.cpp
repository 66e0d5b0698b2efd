#include "os/appendfile.h"

#include <windows.h>

#include "os/handle_win.h"

namespace {
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

bool appendWhole(const std::filesystem::path& path, std::string_view data, std::uint64_t emptyAbove) {
  // An append-only handle: every write lands at the end of the file, also
  // when another process appends to it at the same time.
  const ownedHandle h(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, shareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  bool ok = true;
  LARGE_INTEGER size{};
  if (emptyAbove != 0 && GetFileSizeEx(h.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > emptyAbove) {
    // An append-only handle cannot truncate; a second handle empties the file.
    ok = static_cast<bool>(ownedHandle(CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, TRUNCATE_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr)));
  }
  DWORD written = 0;
  ok = WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && ok &&
       written == data.size();
  return ok;
}
