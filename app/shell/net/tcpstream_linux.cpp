/*
 * Maps the socket steps onto POSIX calls and turns errno into the codes and texts that tcpStream
 * acts on. Sockets are non-blocking from their creation, so connecting, sending and receiving
 * return at once, and poll is where the waiting for a socket happens. Waits, sends and receives
 * that a signal interrupts are repeated here, so callers do not see EINTR.
 */
#include "net/tcpstream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tcpsys {

int wait(std::intptr_t s, waitFor what, int ms) {
  pollfd p{static_cast<int>(s), static_cast<short>(what == waitFor::read ? POLLIN : POLLOUT), 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    // Errors and hang-ups count as ready too; the caller's next call on the socket brings out
    // which it was.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

std::expected<std::vector<address>, std::string> resolve(const std::string& host, unsigned port, bool numericOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With AI_NUMERICHOST a name fails at once instead of starting a lookup. AI_ADDRCONFIG leaves
  // out address families the machine itself has no address for.
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : AI_ADDRCONFIG);
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) return std::unexpected("Could not resolve host: " + host + " (" + ::gai_strerror(rc) + ")");
  std::vector<address> out = addressesFrom(list);
  ::freeaddrinfo(list);
  if (out.empty()) return std::unexpected("Could not resolve host: " + host);
  return out;
}

std::expected<std::intptr_t, std::string> beginConnect(const address& a, bool* pending) {
  const int s = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  int rc;
  do {
    rc = ::connect(s, reinterpret_cast<const sockaddr*>(a.bytes), static_cast<socklen_t>(a.length));
  } while (rc != 0 && errno == EINTR);
  *pending = rc != 0 && errno == EINPROGRESS;
  if (rc != 0 && !*pending) {
    // Taken before the close, which may change errno.
    const std::string why = std::strerror(errno);
    ::close(s);
    return std::unexpected(why);
  }
  return s;
}

std::string connectOutcome(std::intptr_t s) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a second call would report success for a failed
  // connection.
  if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err == 0 ? std::string() : std::string(std::strerror(err));
}

long sendSome(std::intptr_t s, const char* data, std::size_t n, std::string* why) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process; this way it is an ordinary EPIPE error.
    const ssize_t r = ::send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    if (why) *why = std::strerror(errno);
    return -2;
  }
}

long receiveSome(std::intptr_t s, char* buf, std::size_t n, std::string* why) {
  for (;;) {
    const ssize_t r = ::recv(static_cast<int>(s), buf, n, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    if (why) *why = std::strerror(errno);
    return -2;
  }
}

// The leading :: picks the system's close; without it the function would call itself.
void close(std::intptr_t s) { ::close(static_cast<int>(s)); }

}  // namespace tcpsys
