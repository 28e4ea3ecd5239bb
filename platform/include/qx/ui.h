// Layer hooks of the window manager for tests and tools.
#pragma once

namespace qx::ui {

// The next MessageBoxW of the process answers this, before any machine.json rule (first in,
// first out).
void QueueMessageBoxAnswer(int answer);

// The calling thread's queue, for drivers that step the clock: milliseconds of clock time until
// its next timer is due (0: one is due now; INFINITE: it has none).
unsigned long UntilNextTimer();
// True while the calling thread's queue holds a posted message, a quit, a pending paint or an
// incoming send: everything that comes before its timers.
bool QueueBusy();

}  // namespace qx::ui
