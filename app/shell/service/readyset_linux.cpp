#include "service/readyset.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

struct readySet::state {
  int ep = -1;
  int stopFd = -1;  // level-triggered and never read: once written, it wakes every wait
  std::atomic<bool> stopped = false;
};

readySet::readySet() : st_(std::make_unique<state>()) {
  st_->ep = ::epoll_create1(EPOLL_CLOEXEC);
  st_->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st_->ep >= 0 && st_->stopFd >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(st_->ep, EPOLL_CTL_ADD, st_->stopFd, &ev);
  }
}

readySet::~readySet() {
  if (st_->ep >= 0) ::close(st_->ep);
  if (st_->stopFd >= 0) ::close(st_->stopFd);
}

bool readySet::usable() const { return st_->ep >= 0 && st_->stopFd >= 0; }

void readySet::watch(sockHandle s, void* key, const std::atomic<bool>*, bool first) {
  epoll_event ev{};
  // A shutdown from another thread reports the socket as readable and hung
  // up, so an ended connection is handed to a worker like any other.
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = key;
  const int fd = static_cast<int>(s);
  if (::epoll_ctl(st_->ep, first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
    ::epoll_ctl(st_->ep, EPOLL_CTL_ADD, fd, &ev);
}

void readySet::ended(sockHandle) {}

void* readySet::next(int timeoutMs) {
  if (st_->stopped) return nullptr;
  epoll_event ev{};
  for (;;) {
    const int n = ::epoll_wait(st_->ep, &ev, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (n > 0) return st_->stopped ? nullptr : ev.data.ptr;
    if (n == 0 || errno != EINTR) return nullptr;
  }
}

void readySet::stopAll() {
  st_->stopped = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(st_->stopFd, &one, sizeof one);
}

bool readySet::stopped() const { return st_->stopped; }
