#include "service/listener.h"

#include <winsock2.h>

#include "os/errortext_win.h"

void configureListenSocket(std::uintptr_t sock) {
  // Exclusive use: no other socket may bind the port while we hold it, not even
  // one that asks for SO_REUSEADDR (which on Windows would let it take over).
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

void raiseListenBacklog(std::uintptr_t sock, int backlog) { ::listen(static_cast<SOCKET>(sock), backlog); }

std::string lastSocketErrorText() {
  const int err = ::WSAGetLastError();
  return err ? systemErrorText(static_cast<DWORD>(err)) : "bind failed";
}
