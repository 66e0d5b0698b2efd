// The server's ends of this process's TCP connections to 127.0.0.1:port, so a
// test can read back the options of sockets that a server accepted.
#pragma once

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#endif

namespace serversockets {

inline bool isServerEnd(std::uintptr_t s, int port) {
  sockaddr_in local{}, peer{};
#ifdef _WIN32
  int len = sizeof local, plen = sizeof peer;
  const auto sock = static_cast<SOCKET>(s);
#else
  socklen_t len = sizeof local, plen = sizeof peer;
  const int sock = static_cast<int>(s);
#endif
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) return false;
  if (ntohs(local.sin_port) != port) return false;
  // The listening socket has no peer.
  return ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
}

inline std::vector<std::uintptr_t> serverEndsOf(int port) {
  std::vector<std::uintptr_t> out;
#ifdef _WIN32
  // Socket handles are kernel handles: multiples of 4 in a small range.
  for (std::uintptr_t h = 4; h < 0x20000; h += 4)
    if (isServerEnd(h, port)) out.push_back(h);
#else
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (isServerEnd(static_cast<std::uintptr_t>(fd), port)) out.push_back(static_cast<std::uintptr_t>(fd));
    }
    ::closedir(d);
  }
#endif
  return out;
}

inline bool hasNoDelay(std::uintptr_t s) {
  int on = 0;
#ifdef _WIN32
  int len = sizeof on;
  ::getsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), &len);
#else
  socklen_t len = sizeof on;
  ::getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &on, &len);
#endif
  return on != 0;
}

}  // namespace serversockets
