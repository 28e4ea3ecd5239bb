// Ending a scheduler from the UI thread its tasks send to: a plain StopAll there waits for a worker
// that waits for the UI thread.
#pragma once
#include <atomic>

#include "TaskScheduler.h"

// Sets `closing` first, so the steps the tasks still deliver find it and do nothing; then a second
// thread stops every task and ends the workers while this thread serves the messages sent to it.
// Returns once the scheduler has stopped.
void StopAllServingSends(task_scheduler::Scheduler& scheduler, std::atomic<bool>& closing);
