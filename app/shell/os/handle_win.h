// Windows only: the one owner of a Win32 handle (files, processes, threads,
// pipes, snapshots). It closes the handle on every path; null and
// INVALID_HANDLE_VALUE both mean "none".
#pragma once

#include <windows.h>

#include <utility>

class ownedHandle {
 public:
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;
  ownedHandle(ownedHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  ownedHandle& operator=(ownedHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ~ownedHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Closes the handle held so far and takes `h`.
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  // Gives the handle up without closing it, for a caller that closes it
  // itself and wants the close's error.
  HANDLE release() { return std::exchange(h_, nullptr); }

 private:
  HANDLE h_ = nullptr;
};
