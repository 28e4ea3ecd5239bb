// Test helpers for real threads: spinning until another thread got somewhere, whether a thread
// is held (asleep in the kernel, or stopped by SuspendThread), and the one pause for checks that
// nothing happens.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "qx/sync.h"

namespace qx::test {

// Yields until the condition holds.
template <class F>
void Until(F done) {
  while (!done()) std::this_thread::yield();
}

inline void Until(const std::atomic<bool>& flag) {
  Until([&] { return flag.load(); });
}

// Whether the thread (of this process) sleeps in the kernel, in a wait, a join or a lock, rather
// than runs: the state letter of its /proc stat line, after the parenthesised name.
inline bool Asleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// Whether SuspendThread holds the thread: it sits in the layer's suspension handler.
inline bool Stopped(const qx::sync::ThreadState& thread) { return thread.suspension.held.load() == 1; }

// Host time in which a thread that is wrongly free to go on would move. Only for checks that
// nothing happens, in tests whose names say they pause; a correct run never fails by it, a
// loaded machine only makes the check weaker.
inline void PauseForNothingToHappen() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace qx::test
