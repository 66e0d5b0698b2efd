/*
 * Lets the port be bound again while old connections sit in TIME_WAIT, and sets the backlog.
 */
#include "platform/listener.h"

#include <sys/socket.h>

void configureListenSocket(std::uintptr_t sock) {
  int yes = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Linux accepts this on a socket that already listens and just changes its backlog.
void raiseListenBacklog(std::uintptr_t sock, int backlog) { ::listen(static_cast<int>(sock), backlog); }
