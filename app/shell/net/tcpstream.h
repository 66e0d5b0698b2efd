// A TCP connection to a named host for the shell's plain-HTTP requests, with a
// deadline on everything: the name's resolution (which the system's resolver
// cannot limit, so it runs on a thread of its own and is left behind when the
// deadline passes), the connection and each read and write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class tcpStream {
 public:
  using clock = std::chrono::steady_clock;
  // No deadline: wait as long as the system does.
  using deadline = std::optional<clock::time_point>;

  // Connects to `host` (a name, an IPv4 address or a bracketless IPv6
  // address) on `port`, trying each address the name has in turn. The error
  // text says which step failed; `timedOut` is set when the deadline ended it.
  static std::expected<tcpStream, std::string> open(const std::string& host, unsigned port, deadline until,
                                                    bool* timedOut = nullptr);

  tcpStream(tcpStream&& o) noexcept : sock_(o.sock_) { o.sock_ = invalid; }
  tcpStream& operator=(tcpStream&& o) noexcept;
  tcpStream(const tcpStream&) = delete;
  tcpStream& operator=(const tcpStream&) = delete;
  ~tcpStream();

  enum class io { ok, closed, timedOut, failed };
  // Sends all of `data` before the deadline.
  io sendAll(std::string_view data, deadline until, std::string* why = nullptr);
  // Receives what has arrived, at most `n` bytes, waiting until the deadline
  // for the first: ok with `*got` > 0, closed at the end of the stream.
  io receive(char* buf, std::size_t n, std::size_t* got, deadline until, std::string* why = nullptr);

 private:
  static constexpr std::intptr_t invalid = -1;
  explicit tcpStream(std::intptr_t s) : sock_(s) {}
  std::intptr_t sock_ = invalid;
};

// The platform part (tcpstream_linux.cpp, tcpstream_win.cpp).
namespace tcpsys {
struct address {
  int family = 0;
  unsigned char bytes[128] = {};  // the system's socket address
  int length = 0;
};
enum class waitFor { read, write };
// 1 ready, 0 timed out (`ms` < 0: no limit), -1 failed.
int wait(std::intptr_t s, waitFor what, int ms);
// The system's address list (an addrinfo chain) as addresses.
template <typename Info>
std::vector<address> addressesFrom(const Info* list) {
  std::vector<address> out;
  for (const Info* i = list; i; i = i->ai_next) {
    if (i->ai_addrlen > sizeof(address::bytes)) continue;
    address a;
    a.family = i->ai_family;
    a.length = static_cast<int>(i->ai_addrlen);
    std::memcpy(a.bytes, i->ai_addr, i->ai_addrlen);
    out.push_back(a);
  }
  return out;
}
// The addresses of `host` (numeric only: no name lookup), or the error text.
std::expected<std::vector<address>, std::string> resolve(const std::string& host, unsigned port, bool numericOnly);
// A non-blocking stream socket of that family whose connection to `a` has
// begun (or the error text); `*pending` while it is still connecting.
std::expected<std::intptr_t, std::string> beginConnect(const address& a, bool* pending);
// The outcome of a connection that was pending: empty, or the error text.
std::string connectOutcome(std::intptr_t s);
// One send or receive: the byte count, 0 at the end of the stream (receive),
// -1 when it would block, -2 on an error (its text in `*why`).
long sendSome(std::intptr_t s, const char* data, std::size_t n, std::string* why);
long receiveSome(std::intptr_t s, char* buf, std::size_t n, std::string* why);
void close(std::intptr_t s);
}  // namespace tcpsys
