/*
 * Drives non-blocking sockets against a deadline: a send or receive is tried first, and only when
 * it would block does the code wait for the socket and try again. The deadline is a fixed point in
 * time, so the time left is worked out anew before each wait and retries do not extend it. open
 * resolves the name and then tries the addresses in order; the stream it returns owns the socket
 * until it is moved from or destroyed.
 */
#include "net/tcpstream.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Milliseconds left before `until` (-1: no deadline; 0: none left).
int msLeft(tcpStream::deadline until) {
  if (!until) return -1;
  // Rounded up, so 0.3 ms left gives 1 and not 0, which callers take as a deadline already passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - tcpStream::clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// The system resolver blocks for as long as it likes: it runs on its own
// thread, which owns its share of the result, and is left to finish alone
// when the deadline comes first.
std::expected<std::vector<tcpsys::address>, std::string> resolveBy(const std::string& host, unsigned port,
                                                                   tcpStream::deadline until, bool* timedOut) {
  // A numeric address needs no lookup and so no thread. A failure here only means that host is a
  // name, so its text is dropped.
  if (auto numeric = tcpsys::resolve(host, port, true)) return numeric;
  struct shared {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::expected<std::vector<tcpsys::address>, std::string>> result;
  };
  // The thread holds its own reference and copies of host and port, so a result that comes after a
  // timeout is still written to live memory.
  auto s = std::make_shared<shared>();
  std::thread([s, host, port] {
    auto r = tcpsys::resolve(host, port, false);
    std::lock_guard lock(s->m);
    s->result = std::move(r);
    s->cv.notify_all();
  }).detach();
  std::unique_lock lock(s->m);
  // Covers a result stored before the wait begins as well as a spurious wake-up.
  const auto done = [&] { return s->result.has_value(); };
  if (!until) {
    s->cv.wait(lock, done);
  } else if (!s->cv.wait_until(lock, *until, done)) {
    if (timedOut) *timedOut = true;
    return std::unexpected("Resolving timed out: " + host);
  }
  return std::move(*s->result);
}

}  // namespace

std::expected<tcpStream, std::string> tcpStream::open(const std::string& host, unsigned port, deadline until,
                                                      bool* timedOut) {
  auto addresses = resolveBy(host, port, until, timedOut);
  if (!addresses) return std::unexpected(addresses.error());
  std::string why = "Could not resolve host: " + host;
  // A failed address leaves its text in why and the next one is tried, so the last failure is
  // reported. A timeout ends the loop at once, because all addresses share the deadline.
  for (const tcpsys::address& a : *addresses) {
    bool pending = false;
    auto s = tcpsys::beginConnect(a, &pending);
    if (!s) {
      why = s.error();
      continue;
    }
    // From here the stream closes the socket on every way out that does not return it.
    tcpStream stream(*s);
    if (!pending) return stream;
    // A socket turns writable when the connection attempt ends, whether well or badly;
    // connectOutcome tells which.
    const int w = tcpsys::wait(*s, tcpsys::waitFor::write, msLeft(until));
    if (w == 0) {
      if (timedOut) *timedOut = true;
      return std::unexpected("Failed to connect to " + host + " port " + std::to_string(port) +
                             ": Connection timed out");
    }
    const std::string outcome = w < 0 ? std::string("wait failed") : tcpsys::connectOutcome(*s);
    if (outcome.empty()) return stream;
    why = "Failed to connect to " + host + " port " + std::to_string(port) + ": " + outcome;
  }
  return std::unexpected(why);
}

tcpStream& tcpStream::operator=(tcpStream&& o) noexcept {
  if (this != &o) {
    if (sock_ != invalid) tcpsys::close(sock_);
    sock_ = o.sock_;
    o.sock_ = invalid;
  }
  return *this;
}

tcpStream::~tcpStream() {
  if (sock_ != invalid) tcpsys::close(sock_);
}

tcpStream::io tcpStream::sendAll(std::string_view data, deadline until, std::string* why) {
  while (!data.empty()) {
    // The deadline is looked at only after a send would block, so data the socket accepts at once
    // goes out even when it has passed.
    const long n = tcpsys::sendSome(sock_, data.data(), data.size(), why);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < -1) return io::failed;
    const int left = msLeft(until);
    if (left == 0) return io::timedOut;
    const int w = tcpsys::wait(sock_, tcpsys::waitFor::write, left);
    if (w == 0) return io::timedOut;
    if (w < 0) return io::failed;
  }
  return io::ok;
}

tcpStream::io tcpStream::receive(char* buf, std::size_t n, std::size_t* got, deadline until, std::string* why) {
  *got = 0;
  for (;;) {
    // n must be above 0: an empty read returns 0, which would pass for the end of the stream.
    const long r = tcpsys::receiveSome(sock_, buf, n, why);
    if (r > 0) {
      *got = static_cast<std::size_t>(r);
      return io::ok;
    }
    if (r == 0) return io::closed;
    if (r < -1) return io::failed;
    const int left = msLeft(until);
    if (left == 0) return io::timedOut;
    const int w = tcpsys::wait(sock_, tcpsys::waitFor::read, left);
    if (w == 0) return io::timedOut;
    if (w < 0) return io::failed;
  }
}
