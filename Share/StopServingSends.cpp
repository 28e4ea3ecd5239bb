#include "StopServingSends.h"

#include <windows.h>

#include <thread>

void StopAllServingSends(task_scheduler::Scheduler& scheduler, std::atomic<bool>& closing) {
  closing.store(true);
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopped) {
    // Without an event to wait on, the stop runs here; only a send during it could hold it.
    scheduler.StopAll();
    return;
  }
  std::thread stopper([&scheduler, stopped] {
    scheduler.StopAll();
    SetEvent(stopped);
  });
  while (MsgWaitForMultipleObjects(1, &stopped, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // runs the sent messages, takes nothing posted
  }
  stopper.join();
  CloseHandle(stopped);
}

ClosingPause::ClosingPause() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ClosingPause::~ClosingPause() {
  if (event_) CloseHandle(event_);
}

bool ClosingPause::Pause(DWORD ms) const {
  if (!event_) {
    Sleep(ms);
    return true;
  }
  return WaitForSingleObject(event_, ms) != WAIT_OBJECT_0;
}

void ClosingPause::Close() {
  if (event_) SetEvent(event_);
}
