// A real display under the window layer: a back end that shows top-level windows as windows of a
// display server and feeds its input back. The layer tells it of each change of a window and
// lets it read its events inside the message calls, so nested loops see input too.
#pragma once
#include <windows.h>

#include <vector>

namespace qx::display {

// A monitor of the display server, in screen coordinates.
struct Monitor {
  RECT rect;
  RECT work;
  bool primary;
  bool workKnown = false;  // a window manager named the work area; else the machine's rule gives it
};

class Sink {
 public:
  virtual ~Sink() = default;
  // The window's visibility, show state, rectangle, text, icon or z-order may have changed.
  // Called on the thread that changed it; the layer's lock is not held.
  virtual void Changed(HWND hwnd) = 0;
  // The window is gone (after WM_NCDESTROY).
  virtual void Destroyed(HWND hwnd) = 0;
  // Reads the display's pending events; called by every message call (GetMessageW, PeekMessageW,
  // WaitMessage, MsgWaitForMultipleObjects(Ex)) of every thread before it looks at its queue.
  // Never called inside itself on one thread.
  virtual void Pump() = 0;
  // The window became the layer's foreground window (SetForegroundWindow, SetActiveWindow): the
  // display gives it the keyboard. Called on its thread; the layer's lock is not held.
  virtual void Activated(HWND hwnd) { (void)hwnd; }
  // An input method's composition of the window is to appear at the client point (the caret).
  virtual void ImeSpot(HWND hwnd, POINT client) { (void)hwnd, (void)client; }
  // A move by the mouse of the window, pressed at `start` (screen) and still held: true when a
  // window manager took it (it moves the window and takes the button's release).
  virtual bool BeginMove(HWND hwnd, POINT start) {
    (void)hwnd, (void)start;
    return false;
  }
  // The server's monitors, the primary first; false when it names none (the machine's apply).
  // Any thread may call it.
  virtual bool Monitors(std::vector<Monitor>* out) {
    (void)out;
    return false;
  }
};

// Installs the display (null takes it away). Implemented in user32.
void Install(Sink* sink);
// Events wait for the thread: its message waits end as for input (QS_INPUT) until Taken.
// Any thread may call it.
void Wake(DWORD tid);
// The calling thread is about to read every pending event: the mark Wake set goes.
void Taken();

// Layer calls for the back end (user32), Lock() not held.
void NotifyChanged(HWND hwnd);
void NotifyDestroyed(HWND hwnd);
void PumpThread();
void NotifyActivated(HWND hwnd);
void NotifyImeSpot(HWND hwnd, POINT client);
bool BeginMove(HWND hwnd, POINT start);
// The window a disabled top-level window waits for: the topmost visible, enabled window it owns
// (at any depth); the window itself when it is enabled or owns none.
HWND EnabledPopup(HWND hwnd);
// The installed display's monitors; false without a display that names them.
bool DisplayMonitors(std::vector<Monitor>* out);
// The display went away, as a session that ends: every top-level window of the process gets
// WM_ENDSESSION (TRUE, ENDSESSION_LOGOFF) on its own thread, then each shown one without an owner
// a posted WM_CLOSE, so that the program shuts down as it does when it is closed. Any thread.
void EndSession();
// EndSession has run: the session this process's windows lived in is over. Any thread.
bool SessionEnded();
// The display gave the keyboard to another program: the calling thread's active window is
// deactivated and none of our windows stays the foreground window.
void ForegroundLeft();

}  // namespace qx::display
