// What the calling thread's queue holds, for the test driver's clock stepping and idle steps.
#include <windows.h>

#include "qx/clock.h"
#include "qx/ui.h"
#include "wincore.h"

namespace qx::ui {

unsigned long UntilNextTimer() {
  auto q = win::MyQueue();
  std::lock_guard<std::mutex> lock(sync::Lock());
  const uint64_t now = clock::TickMs();
  for (const win::Timer& t : q->timers)
    if (t.due <= now) return 0;
  return q->UntilNextTimer();
}

bool QueueBusy() {
  auto q = win::MyQueue();
  std::lock_guard<std::mutex> lock(sync::Lock());
  return (q->Bits(false) & (QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE)) != 0;
}

}  // namespace qx::ui
