// The X11 back end: host windows shown as X windows (their back buffers sent as X images),
// X input fed to the layer's input paths. One Xlib connection, used only by the thread that made
// the first host; the layer's reactor watches its fd and wakes that thread's message waits.
#pragma once
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qx/display.h"

namespace qx::soui::x11 {

// Chooses the back end once, when the first host gets its buffer: QX_BACKEND=headless|x11,
// else x11 when DISPLAY opens. True when the display is in use.
bool Start();
// True while the display serves hosts of the calling thread.
bool ServesThisThread();

// ---- The connection (display.cpp).
struct Atoms {
  Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, utf8String, netWmPid, qxHwnd, motifWmHints, netWmWindowType,
      netWmWindowTypeNormal, netWmWindowTypeDialog, netWmIcon, netWmState, netWmStateAbove, qxMarker, netActiveWindow,
      netSupportingWmCheck, wmState, netWmMoveResize, netWmStateSkipTaskbar, netWmStateSkipPager, netWmStateModal,
      netWmStateFullscreen, netWmUserTime;
};
Display* Dpy();
const Atoms& Names();
// A window manager runs (EWMH: the root's _NET_SUPPORTING_WM_CHECK names a window naming itself).
// Known from the server's events: no round trip.
bool ManagerRunning();
// A compositing manager owns _NET_WM_CM_Sn: it blends 32-bit windows with what lies below, and
// keeps every window's pixels, so a window that goes uncovers nothing to draw again. No round trip.
bool Compositing();
// One line on the debugger output (OutputDebugStringA), prefixed "x11: ".
void Note(const std::string& line);

// ---- Monitors (monitors.cpp).
// The server's monitors, read again when the display's thread asks; false before the display opens.
bool CurrentMonitors(std::vector<qx::display::Monitor>* out);

// ---- Windows (windows.cpp): the X window of each shown host.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
// The events a host's window asks for (an input method may add its own).
constexpr long kHostEvents = ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask |
                             KeyReleaseMask;

struct XWin {
  Window xid = 0;
  int width = 0, height = 0;
  RECT told{};  // the rectangle last asked of the server
  bool mapped = false;
  bool exposed = false;  // the server has shown it once since it was last mapped
  bool overrideRedirect = false;
  bool above = false;             // _NET_WM_STATE_ABOVE as last told
  bool modal = false;             // _NET_WM_STATE_MODAL as last told: its owner waits for it
  int takesInput = -1;            // WM_HINTS input as last told (-1: not yet)
  long functions = 0;             // the Motif functions as last told (0: not yet)
  bool fixed = false;             // not resizable: the manager is told its size is its minimum and maximum
  bool framed = false;            // a window manager put it in a frame of its own
  bool focusWanted = false;       // activation was asked before a manager framed it: asked again on its map
  int cursor = 0;                 // the IDC_* number shown over it
  Visual* visual = nullptr;       // the window's: 32-bit ARGB for a translucent host under a compositor
  bool shaped = false;            // translucent without a compositor: drawn over `under`, cut out by its shape
  XIC xic = nullptr;              // its input method context
  POINT spot{-1, -1};             // the composition's place as last told, client coordinates
  std::vector<RECT> asked;        // rectangles asked of the server whose ConfigureNotify has not come
  std::vector<uint32_t> under;    // shaped: what lies below, opaque 0x00RRGGBB, rows of `width`
  std::vector<uint8_t> drawn;     // translucent: 1 where its buffer's alpha is above zero
  std::vector<XRectangle> shape;  // the rows of `drawn` last given to the server
  bool shapeSet = false;

  // What is drawn reaches the screen: mapped straight away, or exposed since it was mapped.
  bool viewable = false;
  // A painted frame was drawn since it was last mapped.
  bool presented = false;
  // What the Expose events of a series named so far.
  RECT damage{};
  // The first request of the last drawing of `drawnRect`: exposures made before it inside that
  // rectangle are drawn already.
  unsigned long drawnFrom = 0;
  RECT drawnRect{};
  // Shaped: its buffer over `under`, the copy sent to the server (a surface on those pixels).
  std::vector<uint32_t> composedPixels;
  std::unique_ptr<cairo_surface_t, SurfaceFree> composed;
};
// The host's X window state; null when it has none.
XWin* Find(HWND hwnd);
HWND HwndOf(Window xid);
// Follows the layer's window: makes, maps, moves, names or unmaps its X window.
void Sync(HWND hwnd);
void Forget(HWND hwnd);
// The layer made the window its foreground: it gets the keyboard and goes on top.
void Activate(HWND hwnd);
// Shows the layer's cursor (SetCursor) over the window, by its X cursor font shape.
void FollowCursor(HWND hwnd);
// A move by the mouse pressed at `start`, the button still down on the server: handed to a window
// manager; false without one.
bool AskMove(HWND hwnd, POINT start);
// A button of the pointer came to us (at: screen): a release of the move handed over cancels it
// there and moves the window itself.
void ButtonAfterAsk(bool down, POINT at);
// Copies the back buffer's rectangle to the X window; shaped windows above show it again.
void Copy(HWND hwnd, const RECT& rc);
// Copies the back buffer's rectangle to the X window, and nothing more; only a painted buffer to
// a window whose drawing reaches the screen.
void Draw(HWND hwnd, const RECT& rc);
// Pumps the display until the host's window has been shown and painted (5 s real time at most).
bool AwaitShown(HWND hwnd);
// Pumps the display until the host's window is what the server shows at the screen point (5 s
// real time at most).
bool AwaitOnTop(HWND hwnd, POINT at);
// A window of ours that can carry the driver's marker; 0 without one.
Window AnyWindow();
// Handles an event of one of our windows (display.cpp reads them).
void OnWindowEvent(HWND hwnd, XEvent& e);

// ---- Translucent windows (translucent.cpp).
// What lies below a shaped window that maps (mapped false) or moves from `from` to its `told`:
// the screen, then our windows below it.
void Underlay(HWND hwnd, XWin& x, const RECT& from, const RECT& to);
// A shaped window's rectangle (client coordinates) over what lies below it, opaque, in the
// window's composition surface, which it returns.
cairo_surface_t* Composed(XWin& x, cairo_surface_t* source, const RECT& rc);
// The pixels the window draws (alpha above zero) become its shape: the outline without a
// compositor, the input region with one. Told to the server only when it changes. Returns the
// bounds of the pixels drawn inside `rc` (empty: none).
RECT Reshape(XWin& x, cairo_surface_t* source, const RECT& rc);
// The window goes: its pixel buffers are kept for the windows that come.
void Release(XWin& x);
// Where the window shows on the screen: its rectangle, or the bounds of its outline.
RECT ShownArea(const XWin& x);
// The window repainted `screen` (screen coordinates): shaped windows above it take it again.
void ShowThrough(HWND hwnd, const RECT& screen);
// A window of ours left `screen` (screen coordinates): the ones it covered show it again at once,
// from their buffers, rather than when their Expose is read (none under a compositor, which keeps
// their pixels).
void Uncover(const RECT& screen);

// ---- The input method (im.cpp).
void OpenInputMethod(Display* d);
void MakeContext(XWin& x);
void DropContext(XWin& x);
void FocusContext(XWin& x, bool in);
void SetSpot(HWND hwnd, POINT client);
// A key press through the window's input context: the keysym (NoSymbol when it gave none) and the
// text it commits. False without a context.
bool LookUpPress(XWin& x, XKeyEvent& k, KeySym* sym, std::wstring* text);

// ---- Input (input.cpp).
// Mouse, keys and keyboard-map events of our windows into the layer's input paths.
void OnInput(HWND hwnd, XEvent& e);
// The driver's marker came back.
void OnMarker();
// Injects input (XTest), then pumps until a marker sent after it has been read (5 s real time).
bool Inject(const std::function<void(Display*)>& input);
// A click of the first button at pt (screen), then pumps until its release has been read (5 s).
bool InjectClick(POINT pt);
KeySym SymOf(UINT vk);
void FocusActiveWindow(Display* d);
// The server time of the user's last press on our windows (CurrentTime before any).
Time LastUserTime();
void FakeKey(Display* d, KeySym sym, bool down);
void FakeSpareChar(Display* d, wchar_t ch);

}  // namespace qx::soui::x11
