#include "service/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/socketwait_win.h"

namespace {

// A negative time asks whether the socket is ready now, without waiting.
sockWait waitFor(sockHandle s, bool forWrite, int timeoutMs) {
  const int r = waitSocket(static_cast<SOCKET>(s), forWrite, timeoutMs < 0 ? 0 : timeoutMs);
  if (r > 0) return sockWait::ready;
  return r == 0 ? sockWait::timedOut : sockWait::failed;
}

}  // namespace

sockWait waitReadable(sockHandle s, int timeoutMs, const std::atomic<bool>* stop) {
  if (!stop) return waitFor(s, false, timeoutMs);
  // A shutdown from another thread does not end a select on Winsock.
  constexpr int slice = 20;
  for (int left = timeoutMs < 0 ? 0 : timeoutMs;;) {
    if (stop->load()) return sockWait::ready;
    const int step = left < slice ? left : slice;
    const sockWait w = waitFor(s, false, step);
    if (w != sockWait::timedOut) return w;
    left -= step;
    if (left <= 0) return sockWait::timedOut;
  }
}

long receiveSome(sockHandle s, char* buf, std::size_t n) {
  const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  const int r = ::recv(static_cast<SOCKET>(s), buf, chunk, 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long sendSome(sockHandle s, const char* buf, std::size_t n) {
  const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  const int r = ::send(static_cast<SOCKET>(s), buf, chunk, 0);
  return r == SOCKET_ERROR ? -1 : r;
}

void setSendTimeout(sockHandle s, int ms) {
  const DWORD t = static_cast<DWORD>(ms);
  ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
}

void setNoDelay(sockHandle s) {
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

void shutdownBoth(sockHandle s) { ::shutdown(static_cast<SOCKET>(s), SD_BOTH); }
void shutdownSending(sockHandle s) { ::shutdown(static_cast<SOCKET>(s), SD_SEND); }
void closeSocket(sockHandle s) { ::closesocket(static_cast<SOCKET>(s)); }
