// Layer hooks of the window manager for tests and tools.
#pragma once

namespace qx::ui {

// The next MessageBoxW of the process answers this, before any machine.json rule (first in,
// first out).
void QueueMessageBoxAnswer(int answer);

}  // namespace qx::ui
