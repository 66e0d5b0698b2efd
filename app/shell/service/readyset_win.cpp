#include "service/readyset.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// A UDP socket on loopback that sends to itself: a byte on it ends the
// poller's WSAPoll, so a socket handed back is watched at once.
SOCKET openWakeSocket() {
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

// One waiting worker at a time polls (the poller); the others wait on the
// condition for what it finds. A found socket leaves the watched map, so it
// goes to one worker only.
struct readySet::state {
  std::mutex m;
  std::condition_variable cv;
  std::unordered_map<SOCKET, void*> watched;  // socket to key
  std::deque<void*> ready;
  SOCKET wake = INVALID_SOCKET;
  bool polling = false;
  bool wakeSent = false;
  bool stopped = false;

  void wakePoller() {  // with m held
    if (!polling || wakeSent) return;
    wakeSent = true;
    ::send(wake, "w", 1, 0);
  }
};

readySet::readySet() : st_(std::make_unique<state>()) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);  // counted: the listener's start stays in force
  st_->wake = openWakeSocket();
}

readySet::~readySet() {
  if (st_->wake != INVALID_SOCKET) ::closesocket(st_->wake);
  ::WSACleanup();
}

bool readySet::usable() const { return st_->wake != INVALID_SOCKET; }

void readySet::watch(sockHandle s, void* key, const std::atomic<bool>* ended, bool) {
  std::lock_guard lock(st_->m);
  if (ended && ended->load()) {
    // Shut down while it was being handed back: nothing will ever arrive.
    st_->ready.push_back(key);
    st_->cv.notify_one();
    return;
  }
  st_->watched[static_cast<SOCKET>(s)] = key;
  st_->wakePoller();
}

void readySet::ended(sockHandle s) {
  std::lock_guard lock(st_->m);
  const auto it = st_->watched.find(static_cast<SOCKET>(s));
  if (it == st_->watched.end()) return;  // a worker has it and sees the flag itself
  st_->ready.push_back(it->second);
  st_->watched.erase(it);
  st_->cv.notify_one();
}

void* readySet::next(int timeoutMs) {
  auto& st = *st_;
  const bool forever = timeoutMs < 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  std::unique_lock lock(st.m);
  std::vector<WSAPOLLFD> fds;
  for (;;) {
    if (st.stopped) return nullptr;
    if (!st.ready.empty()) {
      void* key = st.ready.front();
      st.ready.pop_front();
      if (!st.ready.empty()) st.cv.notify_one();
      return key;
    }
    const auto left =
        forever ? -1
                : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (!forever && left <= 0) return nullptr;
    if (st.polling) {
      if (forever) st.cv.wait(lock);
      else st.cv.wait_until(lock, deadline);
      continue;
    }
    st.polling = true;
    fds.clear();
    fds.push_back({st.wake, POLLRDNORM, 0});
    for (const auto& [sock, key] : st.watched) fds.push_back({sock, POLLRDNORM, 0});
    lock.unlock();
    const int r = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(left));
    lock.lock();
    st.polling = false;
    if (r > 0) {
      if (fds[0].revents) {
        char buf[16];
        while (::recv(st.wake, buf, sizeof buf, 0) > 0) {
        }
        st.wakeSent = false;
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Only a socket still watched: one handed to a worker since the poll
        // began is that worker's.
        const auto it = st.watched.find(fds[i].fd);
        if (it == st.watched.end()) continue;
        st.ready.push_back(it->second);
        st.watched.erase(it);
      }
    } else if (r < 0) {
      lock.unlock();
      ::Sleep(1);  // a socket closed under the poll; the next round leaves it out
      lock.lock();
    }
    st.cv.notify_all();  // a waiting worker takes what was found or polls next
  }
}

void readySet::stopAll() {
  std::lock_guard lock(st_->m);
  st_->stopped = true;
  if (st_->polling) ::send(st_->wake, "w", 1, 0);
  st_->cv.notify_all();
}

bool readySet::stopped() const {
  std::lock_guard lock(st_->m);
  return st_->stopped;
}
