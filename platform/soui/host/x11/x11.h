// The X11 back end: host windows shown as X windows (their back buffers copied through Cairo),
// X input fed to the layer's input paths. One Xlib connection, used only by the thread that made
// the first host; the layer's reactor watches its fd and wakes that thread's message waits.
#pragma once
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <map>
#include <string>

namespace qx::soui::x11 {

// Chooses the back end once, when the first host gets its buffer: QX_BACKEND=headless|x11,
// else x11 when DISPLAY opens. True when the display is in use.
bool Start();
// True while the display serves hosts of the calling thread.
bool ServesThisThread();

// ---- The connection (display.cpp).
struct Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, utf8String, netWmPid, qxHwnd, motifWmHints, netWmWindowType,
      netWmWindowTypeNormal, netWmWindowTypeDialog, netWmIcon, netWmState, netWmStateAbove, qxMarker;
};
Display* Dpy();
const Atoms& Names();
// One line on the debugger output (OutputDebugStringA), prefixed "x11: ".
void Note(const std::string& line);

// ---- Windows (windows.cpp): the X window of each shown host.
struct XWin {
  Window xid = 0;
  int width = 0, height = 0;
  RECT told{};  // the rectangle last asked of the server
  bool mapped = false;
  bool exposed = false;  // the server has shown it once since it was last mapped
  bool overrideRedirect = false;
};
// The host's X window state; null when it has none.
XWin* Find(HWND hwnd);
HWND HwndOf(Window xid);
// Follows the layer's window: makes, maps, moves, names or unmaps its X window.
void Sync(HWND hwnd);
void Forget(HWND hwnd);
// Copies the back buffer's rectangle to the X window.
void Copy(HWND hwnd, const RECT& rc);
// Pumps the display until the host's window has been shown and painted (5 s real time at most).
bool AwaitShown(HWND hwnd);
// A window of ours that can carry the driver's marker; 0 without one.
Window AnyWindow();
// Handles an event of one of our windows (display.cpp reads them).
void OnWindowEvent(HWND hwnd, XEvent& e);

// ---- Input (input.cpp).
// Mouse, keys and keyboard-map events of our windows into the layer's input paths.
void OnInput(XEvent& e);
// The driver's marker came back.
void OnMarker();
// Injects input (XTest), then pumps until a marker sent after it has been read (5 s real time).
bool Inject(const std::function<void(Display*)>& input);
KeySym SymOf(UINT vk);
void FocusActiveWindow(Display* d);
void FakeKey(Display* d, KeySym sym, bool down);
void FakeSpareChar(Display* d, wchar_t ch);

}  // namespace qx::soui::x11
