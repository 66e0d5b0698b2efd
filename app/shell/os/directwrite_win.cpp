#include "os/directwrite.h"

#include <algorithm>

#include "os/errortext_win.h"
#include "os/handle_win.h"

// FILE_FLAG_NO_BUFFERING takes writes of whole sectors at sector offsets from
// sector-aligned memory; VirtualAlloc's pages are aligned far beyond any
// sector, and every full block is a multiple of any sector size.
namespace directSystem {

struct handles {
  ownedHandle plain;   // ordinary: the partial last block, the kept bytes read back
  ownedHandle direct;  // FILE_FLAG_NO_BUFFERING: every full block
};

void closeHandles::operator()(handles* h) const { delete h; }

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED at(long long offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xffffffffu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  return o;
}

}  // namespace

file open(const std::filesystem::path& path, bool truncate) {
  file f(new handles);
  f->plain.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                             truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f->plain) return nullptr;
  // Refused on file systems (some network redirectors) without unbuffered writes.
  f->direct.reset(CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING, nullptr));
  if (!f->direct) return nullptr;
  return f;
}

long long size(handles& h) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(h.plain.get(), &s)) return -1;
  return s.QuadPart;
}

ioResult writeDirect(handles& h, const void* data, std::size_t n, long long offset) {
  ioResult r;
  OVERLAPPED o = at(offset);
  DWORD wrote = 0;
  if (!WriteFile(h.direct.get(), data, static_cast<DWORD>(n), &wrote, &o)) {
    const DWORD err = GetLastError();
    r.refused = err == ERROR_INVALID_PARAMETER;
    r.error = systemErrorText(err);
    return r;
  }
  r.done = wrote;
  return r;
}

ioResult writePlain(handles& h, const void* data, std::size_t n, long long offset) {
  ioResult r;
  const char* p = static_cast<const char*>(data);
  while (r.done < n) {
    OVERLAPPED o = at(offset + static_cast<long long>(r.done));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - r.done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h.plain.get(), p + r.done, want, &wrote, &o) || wrote == 0) {
      r.error = systemErrorText(wrote == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError());
      return r;
    }
    r.done += wrote;
  }
  return r;
}

ioResult readPlain(handles& h, void* data, std::size_t n, long long offset) {
  ioResult r;
  char* p = static_cast<char*>(data);
  while (r.done < n) {
    OVERLAPPED o = at(offset + static_cast<long long>(r.done));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - r.done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h.plain.get(), p + r.done, want, &got, &o)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      r.error = systemErrorText(err);
      return r;
    }
    if (got == 0) break;
    r.done += got;
  }
  return r;
}

bool reserve(handles& h, long long size) {
  // Only the room is allocated; the size stays until the blocks arrive, as
  // growing the size would make the system write zeros up to every write.
  FILE_ALLOCATION_INFO info{};
  info.AllocationSize.QuadPart = size;
  (void)SetFileInformationByHandle(h.plain.get(), FileAllocationInfo, &info, sizeof info);
  return false;
}

std::string setSize(handles& h, long long size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(h.plain.get(), FileEndOfFileInfo, &info, sizeof info))
    return systemErrorText(GetLastError());
  return {};
}

std::string close(file f) {
  std::string error;
  for (ownedHandle* h : {&f->direct, &f->plain}) {
    if (*h && !CloseHandle(h->release()) && error.empty()) error = systemErrorText(GetLastError());
  }
  return error;
}

void* allocAligned(std::size_t n) { return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void freeAligned(void* p) {
  if (p) VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace directSystem
