#include "listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devserver {

namespace {

constexpr int kBacklog = 128;

// Why 127.0.0.1:port cannot be bound, found by trying it with a socket of our own.
std::string bindFailureReason(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::strerror(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reason = "unknown error";
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
    reason = errno == EADDRINUSE ? "the port is already in use" : std::strerror(errno);
  ::close(fd);
  return reason;
}

}  // namespace

std::expected<void, std::string> bindListener(listener &l, int port) {
  l.srv.set_socket_options([&l](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    l.fd = sock;
  });
  l.srv.set_keep_alive_timeout(2);  // quick shutdown while browsers hold idle connections
  // Replies go out at once instead of waiting for the client's delayed
  // acknowledgement (40 ms on every kept-alive request). The option is set on
  // the listening socket and Linux hands it down to every accepted one.
  l.srv.set_tcp_nodelay(true);
  bool ok;
  if (port == 0) {
    int p = l.srv.bind_to_any_port("127.0.0.1");
    ok = p > 0;
    if (ok) port = p;
  } else {
    ok = l.srv.bind_to_port("127.0.0.1", port);
  }
  if (!ok) return std::unexpected(bindFailureReason(port));
  if (l.fd >= 0) ::listen(l.fd, kBacklog);  // a second listen() only raises the backlog
  l.port = port;
  return {};
}

}  // namespace devserver
