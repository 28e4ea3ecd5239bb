// Placeholder until the process clock lands: real time only.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "qx/clock.h"

namespace qx::clock {
bool IsKnownZone(const std::string& name) { return !name.empty(); }
bool ParseIsoTime(const std::string& text, int64_t* fileTime) {
  *fileTime = 0;
  return !text.empty();
}
uint64_t TickMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
namespace {
std::atomic<size_t> g_waiters{0};
}
size_t Waiters() { return g_waiters; }
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t timeoutMs,
             const std::function<bool()>& pred) {
  if (pred()) return true;
  ++g_waiters;
  bool done;
  if (timeoutMs == 0xFFFFFFFFu) {
    cv.wait(lock, pred);
    done = true;
  } else {
    done = cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
  }
  --g_waiters;
  return done;
}
}  // namespace qx::clock

void Sleep(DWORD dwMilliseconds) { qx::clock::SleepMs(dwMilliseconds); }
ULONGLONG GetTickCount64() { return qx::clock::TickMs(); }
DWORD GetTickCount() { return static_cast<DWORD>(qx::clock::TickMs()); }
