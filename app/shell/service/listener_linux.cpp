#include "service/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

void configureListenSocket(std::uintptr_t sock) {
  int yes = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void raiseListenBacklog(std::uintptr_t sock, int backlog) { ::listen(static_cast<int>(sock), backlog); }

std::string lastSocketErrorText() { return errno ? std::strerror(errno) : "bind failed"; }
