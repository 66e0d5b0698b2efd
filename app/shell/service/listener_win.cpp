#include "service/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "os/errortext_win.h"

namespace {

void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

void configureListenSocket(std::uintptr_t sock) {
  // Exclusive use: no other socket may bind the port while we hold it, not even
  // one that asks for SO_REUSEADDR (which on Windows would let it take over).
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

std::expected<loopbackListener, std::string> openLoopbackListener(int port, int backlog) {
  startWinsock();
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(lastSocketErrorText());
  configureListenSocket(static_cast<std::uintptr_t>(s));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::string err = lastSocketErrorText();
    ::closesocket(s);
    return std::unexpected(std::move(err));
  }
  return loopbackListener{static_cast<sockHandle>(s), ntohs(a.sin_port)};
}

bool acceptConnection(sockHandle listener, sockHandle& conn) {
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  // A program the shell starts must not hold the page's connections open.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  conn = static_cast<sockHandle>(s);
  return true;
}

void wakeListener(sockHandle) {}

std::string lastSocketErrorText() {
  const int err = ::WSAGetLastError();
  return err ? systemErrorText(static_cast<DWORD>(err)) : "bind failed";
}
