#include "service/sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockWait waitFor(sockHandle s, short events, int timeoutMs) {
  pollfd p{static_cast<int>(s), events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r > 0) return sockWait::ready;
    if (r == 0) return sockWait::timedOut;
    if (errno != EINTR) return sockWait::failed;
  }
}

}  // namespace

sockWait waitReadable(sockHandle s, int timeoutMs, const std::atomic<bool>* stop) {
  if (stop && stop->load()) return sockWait::ready;  // the shutdown makes the read end at once
  return waitFor(s, POLLIN, timeoutMs);
}

long receiveSome(sockHandle s, char* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::recv(static_cast<int>(s), buf, n, 0);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long sendSome(sockHandle s, const char* buf, std::size_t n) {
  for (;;) {
    const ssize_t r = ::send(static_cast<int>(s), buf, n, MSG_NOSIGNAL);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

void setSendTimeout(sockHandle s, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void setNoDelay(sockHandle s) {
  int yes = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void shutdownBoth(sockHandle s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void shutdownSending(sockHandle s) { ::shutdown(static_cast<int>(s), SHUT_WR); }
void closeSocket(sockHandle s) { ::close(static_cast<int>(s)); }
