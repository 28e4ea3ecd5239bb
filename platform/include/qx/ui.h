// Layer hooks of the window manager for tests and tools.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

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

// The window's update region as rectangles in client coordinates, inside its client area (they
// may overlap), and validated in the same step: what a window that keeps its own back buffer
// paints again on WM_PAINT. Empty for a window with nothing to paint or a dead one.
std::vector<RECT> TakeUpdateRegion(HWND hwnd);

// The virtual screen as the headless back end shows it: each monitor's background with the
// visible top-level windows composed over it, bottom to top. Pixels are opaque 0xAARRGGBB, rows
// top to bottom; left and top in screen coordinates. No pixels without a monitor.
struct Screen {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Screen ComposeScreen();

}  // namespace qx::ui
