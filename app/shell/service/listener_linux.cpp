#include "service/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void configureListenSocket(std::uintptr_t sock) {
  int yes = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::expected<loopbackListener, std::string> openLoopbackListener(int port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(lastSocketErrorText());
  configureListenSocket(static_cast<std::uintptr_t>(fd));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::string err = lastSocketErrorText();
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  return loopbackListener{static_cast<sockHandle>(fd), ntohs(a.sin_port)};
}

bool acceptConnection(sockHandle listener, sockHandle& conn) {
  for (;;) {
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      conn = static_cast<sockHandle>(fd);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

void wakeListener(sockHandle listener) { ::shutdown(static_cast<int>(listener), SHUT_RDWR); }

std::string lastSocketErrorText() { return errno ? std::strerror(errno) : "bind failed"; }
