// The socket calls the local service makes on its connections itself: waiting
// with a time limit, reading and writing without blocking past it, and
// shutting a connection down from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

using sockHandle = std::uintptr_t;

enum class sockWait { ready, timedOut, failed };

// Waits until the socket can be read (data, end of stream or an error to
// report) or `timeoutMs` has passed. Another thread ends the wait by shutting
// the socket down after setting `*stop` (Linux wakes on the shutdown alone;
// Winsock does not, so there the wait looks at `stop` every few milliseconds).
sockWait waitReadable(sockHandle s, int timeoutMs, const std::atomic<bool>* stop = nullptr);

// One receive or send: the byte count, 0 at the end of the stream (receive
// only), or -1 on an error. Never raises a signal.
long receiveSome(sockHandle s, char* buf, std::size_t n);
long sendSome(sockHandle s, const char* buf, std::size_t n);

// A send that cannot go on for `ms` fails instead of blocking longer.
void setSendTimeout(sockHandle s, int ms);

// Every write goes out at once: a reply split over writes must not wait for
// the client's delayed acknowledgement.
void setNoDelay(sockHandle s);

// Ends both directions; a thread waiting on the socket wakes up.
void shutdownBoth(sockHandle s);
// Ends our sending side only (the peer reads the end of the reply).
void shutdownSending(sockHandle s);
void closeSocket(sockHandle s);

