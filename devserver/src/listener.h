// A loopback listener for one of the servers.
#pragma once

#include <expected>
#include <string>

#include <httplib.h>

namespace devserver {

struct listener {
  std::string name;  // "backend", "config", "download", "site"
  httplib::Server srv;
  int port = 0;
  int fd = -1;
};

// Binds `l.srv` to 127.0.0.1:`port` (0: a port chosen by the system) and sets
// `l.port`. The socket gets SO_REUSEADDR but never SO_REUSEPORT, which the
// library would set by default and which lets a second server bind a port that
// is already taken; and a listen backlog of 128 instead of the library's 5, so
// bursts of connections are not left waiting for SYN retries. Accepted
// sockets send at once (TCP_NODELAY).
std::expected<void, std::string> bindListener(listener &l, int port);

}  // namespace devserver
