#include "qx/reactor.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace qx::reactor {
namespace {

struct Reactor {
  int epfd = -1;
  std::mutex mutex;
  uint64_t next = 1;
  std::unordered_map<uint64_t, std::shared_ptr<Callback>> callbacks;

  Reactor() {
    epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) {
      std::perror("qx: epoll_create1");
      std::abort();
    }
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      int n = epoll_wait(epfd, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        std::perror("qx: epoll_wait");
        std::abort();
      }
      for (int i = 0; i < n; ++i) {
        std::shared_ptr<Callback> cb;
        {
          std::lock_guard<std::mutex> lock(mutex);
          auto it = callbacks.find(events[i].data.u64);
          if (it != callbacks.end()) cb = it->second;
        }
        if (cb) (*cb)(events[i].events);
      }
    }
  }
};

Reactor& The() {
  static auto* reactor = new Reactor;  // runs until the process ends
  return *reactor;
}

}  // namespace

uint64_t Add(int fd, uint32_t events, Callback callback) {
  Reactor& r = The();
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    id = r.next++;
    r.callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
  }
  epoll_event ev{};
  ev.events = events | EPOLLONESHOT;
  ev.data.u64 = id;
  if (epoll_ctl(r.epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    std::perror("qx: epoll_ctl add");
    std::abort();
  }
  return id;
}

void Arm(uint64_t id, int fd, uint32_t events) {
  if (!events) return;
  epoll_event ev{};
  ev.events = events | EPOLLONESHOT;
  ev.data.u64 = id;
  epoll_ctl(The().epfd, EPOLL_CTL_MOD, fd, &ev);
}

void Remove(uint64_t id, int fd) {
  Reactor& r = The();
  epoll_ctl(r.epfd, EPOLL_CTL_DEL, fd, nullptr);
  std::shared_ptr<Callback> dropped;  // may be the running callback: freed outside the lock
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.callbacks.find(id);
  if (it != r.callbacks.end()) {
    dropped = std::move(it->second);
    r.callbacks.erase(it);
  }
}

}  // namespace qx::reactor
