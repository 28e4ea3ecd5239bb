// Ending a scheduler from the UI thread its tasks send to: a plain StopAll there waits for a worker
// that waits for the UI thread.
#pragma once
#include <windows.h>

#include <atomic>

#include "TaskScheduler.h"

// Sets `closing` first, so the steps the tasks still deliver find it and do nothing; then a second
// thread stops every task and ends the workers while this thread serves the messages sent to it.
// Returns once the scheduler has stopped.
void StopAllServingSends(task_scheduler::Scheduler& scheduler, std::atomic<bool>& closing);

// The pauses of a handler's tasks, ended at once when the handler closes: a plain Sleep waits on
// the process clock, which may stand still (a test's) while the closing thread waits for the task.
class ClosingPause {
 public:
  ClosingPause();
  ~ClosingPause();
  ClosingPause(const ClosingPause&) = delete;
  ClosingPause& operator=(const ClosingPause&) = delete;
  // Waits up to ms; false when the pause was ended by Close (now or before).
  bool Pause(DWORD ms) const;
  // Ends every pause, now and later.
  void Close();

 private:
  HANDLE event_;
};
