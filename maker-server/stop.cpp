#include "stop.h"

#include <condition_variable>
#include <mutex>

namespace maker {
namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;

}  // namespace

void RequestStop() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = true;
  }
  g_cv.notify_all();
}

bool StopRequested() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_stop;
}

bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return !g_cv.wait_until(lock, deadline, [] { return g_stop; });
}

}  // namespace maker
