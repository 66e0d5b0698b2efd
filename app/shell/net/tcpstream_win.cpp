/*
 * Maps the socket steps onto Winsock, which reports errors through WSAGetLastError instead of
 * errno. resolve and beginConnect each start Winsock first; the other calls work on a socket that
 * beginConnect made, so they need no start of their own. A socket passes through the shared
 * interface as an intptr_t and is cast back to SOCKET at each call.
 */
#include "net/tcpstream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "os/errortext_win.h"
#include "os/socketwait_win.h"

namespace tcpsys {

namespace {

// The initialiser of a local static runs once, even when a resolver thread and another thread
// arrive together; later calls cost only a check.
void startWinsock() {
  // Counted by Winsock: the local service's own start stays in force.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::string socketError(int code) { return systemErrorText(static_cast<DWORD>(code)); }

}  // namespace

// The second argument is true for write and false for read.
int wait(std::intptr_t s, waitFor what, int ms) { return waitSocket(static_cast<SOCKET>(s), what == waitFor::write, ms); }

std::expected<std::vector<address>, std::string> resolve(const std::string& host, unsigned port, bool numericOnly) {
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : AI_ADDRCONFIG);
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  // getaddrinfo returns a Winsock error code here, so the system's message table has a text for
  // it.
  if (rc != 0) return std::unexpected("Could not resolve host: " + host + " (" + socketError(rc) + ")");
  std::vector<address> out = addressesFrom(list);
  ::freeaddrinfo(list);
  if (out.empty()) return std::unexpected("Could not resolve host: " + host);
  return out;
}

std::expected<std::intptr_t, std::string> beginConnect(const address& a, bool* pending) {
  startWinsock();
  // A child process that inherited the handle would keep the connection open after this process
  // closes it.
  const SOCKET s = ::WSASocketW(a.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected("socket: " + socketError(::WSAGetLastError()));
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  BOOL yes = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(a.bytes), a.length);
  // Read straight after connect, before closesocket or another call can replace it. A connection
  // still under way shows as WSAEWOULDBLOCK on Windows.
  const int err = rc == 0 ? 0 : ::WSAGetLastError();
  *pending = rc != 0 && err == WSAEWOULDBLOCK;
  if (rc != 0 && !*pending) {
    ::closesocket(s);
    return std::unexpected(socketError(err));
  }
  return static_cast<std::intptr_t>(s);
}

std::string connectOutcome(std::intptr_t s) {
  int err = 0;
  int len = sizeof err;
  // SO_ERROR is cleared by reading it, so the outcome can be asked for once per connection.
  if (::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    err = ::WSAGetLastError();
  return err == 0 ? std::string() : socketError(err);
}

long sendSome(std::intptr_t s, const char* data, std::size_t n, std::string* why) {
  // Winsock takes the length as an int. Of 0x50000000 bytes the first call offers 0x40000000, and
  // sendAll comes back for whatever was not taken.
  const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  const int r = ::send(static_cast<SOCKET>(s), data, chunk, 0);
  if (r != SOCKET_ERROR) return r;
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return -1;
  if (why) *why = socketError(err);
  return -2;
}

long receiveSome(std::intptr_t s, char* buf, std::size_t n, std::string* why) {
  // The cap costs nothing here, as a receive may return fewer bytes than asked for anyway.
  const int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  const int r = ::recv(static_cast<SOCKET>(s), buf, chunk, 0);
  if (r != SOCKET_ERROR) return r;
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return -1;
  if (why) *why = socketError(err);
  return -2;
}

void close(std::intptr_t s) { ::closesocket(static_cast<SOCKET>(s)); }

}  // namespace tcpsys
