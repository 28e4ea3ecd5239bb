// Test helpers for real threads: spinning until another thread got somewhere, and host time for
// a thread that is free to go on.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

namespace qx::test {

// Yields until the condition holds.
template <class F>
void Until(F done) {
  while (!done()) std::this_thread::yield();
}

inline void Until(const std::atomic<bool>& flag) {
  Until([&] { return flag.load(); });
}

// Host time lets a thread that is free to go on move on; it never makes a correct run fail.
inline void GiveItTime() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace qx::test
