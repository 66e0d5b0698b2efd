// Socket settings of the local service's listener.
#pragma once

#include <cstdint>
#include <string>

// Options for the listening socket before it is bound: the port may be reused
// after a restart, but never shared with another listening process.
void configureListenSocket(std::uintptr_t sock);

// Listens again with a longer backlog, so bursts of connections are not left
// waiting for SYN retries.
void raiseListenBacklog(std::uintptr_t sock, int backlog);

// The text of the last socket error of this thread ("bind failed" when none).
std::string lastSocketErrorText();
