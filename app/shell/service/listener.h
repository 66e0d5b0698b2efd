// The local service's listening socket: opened on 127.0.0.1 only, taking
// connections that no started program inherits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "service/sockets.h"

struct loopbackListener {
  sockHandle sock;
  int port;
};

// Options for the listening socket before it is bound: the port may be reused
// after a restart, but never shared with another listening process.
void configureListenSocket(std::uintptr_t sock);

// Opens a listener on 127.0.0.1:`port` (0: a port chosen by the system) with
// room for `backlog` connections not yet taken, so bursts are not left
// waiting for SYN retries. The error is the system's text.
std::expected<loopbackListener, std::string> openLoopbackListener(int port, int backlog);

// The next connection; false when none could be taken.
bool acceptConnection(sockHandle listener, sockHandle& conn);

// Ends a wait on the listener from another thread (Winsock's waits look at
// their stop flag instead).
void wakeListener(sockHandle listener);

// The text of the last socket error of this thread ("bind failed" when none).
std::string lastSocketErrorText();
