// WM_DEVICECHANGE for the process's top-level windows, from the changes of disks.json.
#include "devicewatch.h"

#include <dbt.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/reactor.h"
#include "wincore.h"

namespace qx::win {
namespace {

constexpr UINT kSendTimeoutMs = 5000;

// What the windows are told about: the disks plugged in and the letters on their volumes.
struct Snapshot {
  std::map<uint32_t, std::pair<bool, uint32_t>> disks;  // number -> removable, plugs
  std::map<char, std::string> letters;                  // letter -> what it names
};

Snapshot Take(const std::string& root) {
  Snapshot s;
  std::string error;
  auto state = qx::disks::LoadShared(root, &error);
  if (!state) return s;
  for (const auto& d : state->disks) s.disks[d.number] = {d.removable, d.plugs};
  for (const auto& [letter, guid] : state->mounts)
    if (state->FindVolume(guid)) s.letters[letter] = guid;
  for (const auto& [letter, target] : state->dosDevices) s.letters.emplace(letter, target);
  return s;
}

// Bits of the letters in `from` that `to` lacks or names otherwise.
DWORD LettersLeft(const Snapshot& from, const Snapshot& to) {
  DWORD mask = 0;
  for (const auto& [letter, target] : from.letters) {
    auto it = to.letters.find(letter);
    if (it == to.letters.end() || it->second != target) mask |= 1u << (letter - 'A');
  }
  return mask;
}

// Disks (removable ones only, when asked) of `from` that `to` lacks, or that were pulled and put
// back meanwhile.
size_t DisksLeft(const Snapshot& from, const Snapshot& to, bool removableOnly) {
  size_t n = 0;
  for (const auto& [number, d] : from.disks) {
    auto it = to.disks.find(number);
    if ((d.first || !removableOnly) && (it == to.disks.end() || it->second.second != d.second)) ++n;
  }
  return n;
}

class Watch {
 public:
  void Start() {
    const std::string root = qx::machine::Root();
    std::lock_guard<std::mutex> lock(mutex_);
    if (root.empty() || root == root_) return;
    if (inotify_ < 0) {
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_ < 0) return;
      reactorId_ = qx::reactor::Add(inotify_, EPOLLIN, [this](uint32_t) { Drain(); });
      std::thread([this] { Run(); }).detach();
    }
    if (wd_ >= 0) ::inotify_rm_watch(inotify_, wd_);
    const std::string folder = root + "/disks";
    ::mkdir(folder.c_str(), 0755);
    wd_ = ::inotify_add_watch(inotify_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE);
    root_ = root;
    last_ = Take(root);
  }

  void Listen(std::function<void(bool)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back(std::move(listener));
  }

 private:
  // Reactor thread: notes that disks.json changed; the sends happen on the watch's own thread,
  // so a window that waits on a pipe never stalls the reactor.
  void Drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (e->len && std::strcmp(e->name, "disks.json") == 0) dirty_ = true;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    if (dirty_) cv_.notify_all();
    qx::reactor::Arm(reactorId_, inotify_, EPOLLIN);
  }

  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return dirty_; });
      dirty_ = false;
      Snapshot now = Take(root_), before = last_;
      last_ = now;
      auto listeners = listeners_;
      lock.unlock();
      Tell(before, now, listeners);
    }
  }

  static void Tell(const Snapshot& before, const Snapshot& now,
                   const std::vector<std::function<void(bool)>>& listeners) {
    const DWORD gone = LettersLeft(before, now), came = LettersLeft(now, before);
    const size_t removed = DisksLeft(before, now, true), inserted = DisksLeft(now, before, true);
    if (!DisksLeft(before, now, false) && !DisksLeft(now, before, false) && !gone && !came) return;
    Broadcast(DBT_DEVNODES_CHANGED, 0);
    if (gone) Broadcast(DBT_DEVICEREMOVECOMPLETE, gone);
    if (came) Broadcast(DBT_DEVICEARRIVAL, came);
    for (const auto& listener : listeners) {
      for (size_t i = 0; i < removed; ++i) listener(false);
      for (size_t i = 0; i < inserted; ++i) listener(true);
    }
  }

  // Each top-level window of the process, one after another, as the system's broadcast does.
  static void Broadcast(WPARAM event, DWORD letters) {
    std::vector<HWND> windows;
    {
      std::lock_guard<std::mutex> lock(sync::Lock());
      for (HWND h : ZOrder())
        if (auto w = Find(h); w && !w->desktop && !w->destroying) windows.push_back(h);
    }
    DEV_BROADCAST_VOLUME volume{sizeof volume, DBT_DEVTYP_VOLUME, 0, letters, 0};
    LPARAM lParam = letters ? reinterpret_cast<LPARAM>(&volume) : 0;
    for (HWND h : windows) {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(h, WM_DEVICECHANGE, event, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::string root_;  // mutex_: the machine watched
  int inotify_ = -1;  // mutex_
  int wd_ = -1;       // mutex_
  uint64_t reactorId_ = 0;
  bool dirty_ = false;                                // mutex_
  Snapshot last_;                                     // mutex_: what the windows were last told
  std::vector<std::function<void(bool)>> listeners_;  // mutex_
};

Watch& TheWatch() {
  static auto* watch = new Watch;  // its thread runs for the process's life
  return *watch;
}

}  // namespace

void WatchDevices() { TheWatch().Start(); }

void OnRemovableMedia(std::function<void(bool arrived)> listener) { TheWatch().Listen(std::move(listener)); }

}  // namespace qx::win
