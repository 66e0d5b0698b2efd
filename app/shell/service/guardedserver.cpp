#include "service/guardedserver.h"

#include <algorithm>
#include <cstring>

#include "service/connqueue.h"
#include "service/sockets.h"

namespace {

using clock_ = std::chrono::steady_clock;

// What a connection has received and not yet parsed. httplib reads a request
// head a byte at a time, so reads are served from here; it lives as long as
// the connection, so a request that arrived behind another is kept.
struct inputBuffer {
  char data[4096];
  std::size_t begin = 0, end = 0;
  bool empty() const { return begin == end; }
};

// A connection's stream for one request: reads end at the request's deadline.
class deadlineStream : public httplib::Stream {
 public:
  deadlineStream(sockHandle s, inputBuffer& in, const std::atomic<bool>* ended, clock_::time_point deadline,
                 int writeMs, std::size_t maxHead)
      : s_(s), in_(in), ended_(ended), deadline_(deadline), writeMs_(writeMs), headLeft_(maxHead) {}

  bool is_readable() const override {
    return !inputEnded_ && (!in_.empty() || waitReadable(s_, leftMs(), ended_) == sockWait::ready);
  }
  bool is_writable() const override { return waitWritable(s_, writeMs_) == sockWait::ready; }

  ssize_t read(char* ptr, size_t size) override {
    if (inputEnded_) return -1;
    if (!headDone_) {
      if (headLeft_ == 0) {
        overlong_ = true;
        return -1;
      }
      size = std::min(size, headLeft_);
    }
    const ssize_t n = readSome(ptr, size);
    if (!headDone_ && n > 0) headLeft_ -= static_cast<std::size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (waitWritable(s_, writeMs_) != sockWait::ready) return -1;
    return sendSome(s_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { socketEnd(s_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { socketEnd(s_, false, ip, port); }
  socket_t socket() const override { return static_cast<socket_t>(s_); }

  // The head is parsed: what follows is the body, bounded by its own length.
  void headRead() { headDone_ = true; }
  // No more bytes are taken from the client for this request.
  void endInput() { inputEnded_ = true; }
  bool late() const { return late_; }
  bool overlong() const { return overlong_; }
  int leftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock_::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  }

 private:
  ssize_t readSome(char* ptr, size_t size) {
    if (in_.empty()) {
      const int left = leftMs();
      if (left <= 0) {
        late_ = true;
        return -1;
      }
      switch (waitReadable(s_, left, ended_)) {
        case sockWait::ready: break;
        case sockWait::timedOut: late_ = true; return -1;
        case sockWait::failed: return -1;
      }
      // A large read goes straight to the caller; a small one fills the buffer.
      if (size >= sizeof in_.data) return receiveSome(s_, ptr, size);
      const long n = receiveSome(s_, in_.data, sizeof in_.data);
      if (n <= 0) return n;
      in_.begin = 0;
      in_.end = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, in_.end - in_.begin);
    std::memcpy(ptr, in_.data + in_.begin, n);
    in_.begin += n;
    return static_cast<ssize_t>(n);
  }

  sockHandle s_;
  inputBuffer& in_;
  const std::atomic<bool>* ended_;
  clock_::time_point deadline_;
  int writeMs_;
  std::size_t headLeft_;
  bool headDone_ = false;
  bool inputEnded_ = false;
  bool late_ = false;
  bool overlong_ = false;
};

// The refusal of the request in progress on this thread, handed from the
// request's set-up to the 100-continue hook that answers it unread.
thread_local int pendingRefusal = 0;
// The connection whose request runs on this thread.
thread_local connectionSlots* currentSlots = nullptr;
thread_local connectionSlots::ticket currentTicket;

bool plainNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// After a refusal the client may still be sending the body it was refused.
// Closing with unread bytes resets the connection, and the client may lose the
// reply with them; so the reply's end is sent, and what still arrives is read
// and dropped for a short while.
void drainBriefly(sockHandle s, int maxMs, const std::atomic<bool>* ended) {
  shutdownSending(s);
  const auto end = clock_::now() + std::chrono::milliseconds(maxMs);
  char buf[16384];
  std::size_t total = 0;
  while (total < (8u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_::now()).count();
    if (left <= 0 || waitReadable(s, static_cast<int>(left), ended) != sockWait::ready || *ended) return;
    const long n = receiveSome(s, buf, sizeof buf);
    if (n <= 0) return;
    total += static_cast<std::size_t>(n);
  }
}

}  // namespace

int bodyFramingRefusal(const httplib::Request& req, std::size_t maxBody) {
  if (req.has_header("Transfer-Encoding")) return 411;
  const auto lengths = req.get_header_value_count("Content-Length");
  if (lengths == 0) return 0;
  const std::string first = req.get_header_value("Content-Length");
  for (std::size_t i = 0; i < lengths; ++i)
    if (req.get_header_value("Content-Length", i) != first) return 400;
  if (!plainNumber(first)) return 400;
  if (first.size() > 18) return 413;  // beyond any cap, and beyond what stoull takes
  return std::stoull(first) > maxBody ? 413 : 0;
}

guardedServer::guardedServer(serviceLimits limits)
    : limits_(limits), slots_(std::make_shared<connectionSlots>(limits.maxConnections)) {
  new_task_queue = [slots = slots_] { return new connThreadQueue(slots); };
  set_payload_max_length(limits_.maxBody);
  // Only the Keep-Alive header reads these two; the loop below keeps them.
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::max<long long>(1, limits_.idleTime.count() / 1000));
  set_tcp_nodelay(true);
  set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
    if (!pendingRefusal) return 100;
    res.status = pendingRefusal;
    return pendingRefusal;
  });
}

guardedServer::~guardedServer() = default;

void guardedServer::handleAll(Handler h) {
  auto marked = [h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    if (currentSlots) currentSlots->inHandler(currentTicket);
    h(req, res);
  };
  const char* any = R"(.*)";
  Get(any, marked);
  Post(any, marked);
  Put(any, marked);
  Patch(any, marked);
  Delete(any, marked);
  Options(any, marked);
}

bool guardedServer::process_and_close_socket(socket_t sock) {
  const auto s = static_cast<sockHandle>(sock);
  setNoDelay(s);
  auto& slots = *slots_;
  const auto ticket = slots.join(s);
  const std::atomic<bool>* ended = slots.endedFlag(ticket);
  currentSlots = slots_.get();
  currentTicket = ticket;
  const int idleMs = static_cast<int>(limits_.idleTime.count());
  const int writeMs = static_cast<int>(limits_.writeTime.count());

  inputBuffer in;
  bool ret = false;
  int refused = 0;
  int drainMs = 0;
  for (std::size_t left = limits_.requestsPerConnection; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (in.empty() && (waitReadable(s, idleMs, ended) != sockWait::ready || *ended)) break;
    deadlineStream strm(s, in, ended, clock_::now() + limits_.requestTime, writeMs, limits_.maxHead);
    bool closed = false;
    pendingRefusal = 0;
    ret = process_request(strm, left == 1, closed, [&](httplib::Request& req) {
      strm.headRead();
      refused = bodyFramingRefusal(req, limits_.maxBody);
      if (refused) {
        // Answered through the 100-continue hook, which replies without
        // reading the body; the connection then closes.
        strm.endInput();
        pendingRefusal = refused;
        req.headers.erase("Expect");
        req.set_header("Expect", "100-continue");
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
      } else if (!req.has_header("Content-Length")) {
        req.set_header("Content-Length", "0");  // no framing: no body, never "until the client closes"
      }
    });
    pendingRefusal = 0;
    if (refused) drainMs = std::min(1000, strm.leftMs());
    if (!ret || closed || refused || strm.late() || strm.overlong()) break;
    slots.waiting(ticket);
  }

  currentSlots = nullptr;
  if (refused) {
    slots.waiting(ticket);  // the drain may be ended to make room, too
    drainBriefly(s, drainMs, ended);
  }
  slots.leave(ticket);
  shutdownBoth(s);
  closeSocket(s);
  return ret;
}
