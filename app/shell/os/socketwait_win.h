// Windows only: waiting for one socket to become readable or writable, for the
// local service's connections and the shell's own outbound requests alike.
#pragma once

#include <winsock2.h>

// 1 when `s` is ready (or has an error to report), 0 when `ms` milliseconds
// passed first (`ms` < 0: no limit), -1 when the wait itself failed.
inline int waitSocket(SOCKET s, bool forWrite, int ms) {
  fd_set set, errors;
  FD_ZERO(&set);
  FD_ZERO(&errors);
  FD_SET(s, &set);
  FD_SET(s, &errors);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int r = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, ms < 0 ? nullptr : &tv);
  if (r > 0) return 1;
  return r == 0 ? 0 : -1;
}
