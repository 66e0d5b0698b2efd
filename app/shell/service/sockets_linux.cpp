#include "service/sockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
sockWait waitWritable(sockHandle s, int timeoutMs) { return waitFor(s, POLLOUT, timeoutMs); }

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

void setNoDelay(sockHandle s) {
  int yes = 1;
  ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void shutdownBoth(sockHandle s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void shutdownSending(sockHandle s) { ::shutdown(static_cast<int>(s), SHUT_WR); }
void closeSocket(sockHandle s) { ::close(static_cast<int>(s)); }

bool socketEnd(sockHandle s, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int fd = static_cast<int>(s);
  if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
    return false;
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  ip = host;
  port = std::atoi(serv);
  return true;
}
