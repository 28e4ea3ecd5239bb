// Test helpers: the machine patches for a manual and a fast clock, and a body run while the manual
// clock is moved on whenever someone waits on it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "qx/clock.h"
#include "qx/machine.h"

namespace qx::test {

// The machine patch that puts the process on the manual clock.
inline qx::machine::Json ManualClock() { return qx::machine::Json::parse(R"({"clock": {"mode": "manual"}})"); }

// The machine patch for a clock that runs a thousand times as fast: retry pauses pass at once.
inline qx::machine::Json FastClock() {
  return qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})");
}

// Runs the body on a thread of its own, moving the manual clock on whenever it waits. A waiter
// that has not yet left its wait may see a step more than it needed: the clock milliseconds
// taken are a lower bound. Each step leaves a millisecond of real time, so a thread that is about
// to start its own wait (a timed open's caller) does so before a longer wait elsewhere runs out.
inline uint64_t OnManualClock(uint64_t stepMs, const std::function<void()>& body) {
  std::atomic<bool> done{false};
  uint64_t start = qx::clock::TickMs();
  std::thread worker([&] {
    body();
    done = true;
  });
  while (!done) {
    if (qx::clock::Waiters() > 0) {
      qx::clock::Advance(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
  worker.join();
  return qx::clock::TickMs() - start;
}

}  // namespace qx::test
