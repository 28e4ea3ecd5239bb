#include "filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace makermodule {

bool FileWatch::Start(const std::string& folder, const std::string& name, std::function<void()> changed) {
  if (thread_.joinable()) return false;
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A file written in place is closed; one written aside (curl's cookie jar) is renamed in.
  if (inotify_ < 0 || stop_ < 0 || inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    Stop();
    return false;
  }
  name_ = name;
  changed_ = std::move(changed);
  thread_ = std::thread(&FileWatch::Run, this);
  return true;
}

void FileWatch::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    if (write(stop_, &one, sizeof one) != sizeof one) {
      // The counter cannot be full after one write: the thread wakes all the same.
    }
    thread_.join();
  }
  if (inotify_ >= 0) close(inotify_);
  if (stop_ >= 0) close(stop_);
  inotify_ = stop_ = -1;
}

void FileWatch::Run() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    bool hit = false;
    for (ssize_t n; (n = read(inotify_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        if (e->len && name_ == e->name) hit = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (hit) changed_();
  }
}

}  // namespace makermodule
