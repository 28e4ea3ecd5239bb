// The X connection: the back-end choice, the reactor wake-up, the event pump and Xlib errors.
#include <windows.h>

#include <poll.h>
#include <sys/epoll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "qx/display.h"
#include "qx/reactor.h"
#include "x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace qx::soui::x11 {

namespace {

Display* g_dpy = nullptr;
DWORD g_tid = 0;  // the thread that made the first host: the only one that uses g_dpy
uint64_t g_watch = 0;
Atoms g_atoms{};
bool g_lost = false;   // the server went away: every host goes on headless
bool g_ended = false;  // and the session ended for the process's windows
// What runs on the screen, kept from the server's events rather than asked at each map (a round
// trip waits behind everything a software compositor has queued): the window the root names as
// the window manager's check window, that window when it names itself (a manager runs; else 0),
// and whether a compositing manager owns its selection.
Window g_named = 0, g_check = 0;
bool g_compositing = false;
Atom g_cmSelection = 0;
int g_fixesEvent = -1;

int OnXError(Display* dpy, XErrorEvent* e) {
  char text[160] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof(text));
  Note("X error " + std::string(text) + " (request " + std::to_string(e->request_code) + ", resource 0x" + [&] {
    char hex[20];
    snprintf(hex, sizeof(hex), "%lx", e->resourceid);
    return std::string(hex);
  }() + ")");
  return 0;
}

// Xlib's own message on a lost connection says nothing we do not say below.
int OnIoError(Display*) { return 0; }

// The connection is dead from here on: nothing touches it again, and the windows hear of it from
// the next pump.
void Lose(Display* dpy) {
  if (g_lost) return;
  g_lost = true;
  qx::reactor::Remove(g_watch, ConnectionNumber(dpy));
  fprintf(stderr, "display lost; the session ends\n");
  Note("display lost; the session ends");
}

// Called where Xlib would exit, maybe inside a library's own call. A library that waits for the
// server to reach a request it made (cairo does, for its shared-memory images) would wait on a
// dead connection for ever: every request counts as reached.
void OnConnectionLost(Display* dpy, void*) {
  auto* d = reinterpret_cast<_XPrivDisplay>(dpy);
  d->last_request_read = d->request;
  Lose(dpy);
}

// The server closed the connection. Xlib may still hold events it read before the end, and sees
// the end only when it reads again: the socket tells at once.
bool HungUp() {
  pollfd p{ConnectionNumber(g_dpy), POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

void InternAtoms() {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "_NET_WM_PING",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_PID",
                         "_QX_HWND",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_ICON",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_QX_MARKER",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_SUPPORTING_WM_CHECK",
                         "WM_STATE",
                         "_NET_WM_MOVERESIZE",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_STATE_MODAL",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_USER_TIME"};
  static_assert(sizeof(names) / sizeof(names[0]) == sizeof(Atoms) / sizeof(Atom));
  XInternAtoms(g_dpy, const_cast<char**>(names), sizeof(names) / sizeof(names[0]), False,
               reinterpret_cast<Atom*>(&g_atoms));
}

// The window a property of `on` names; 0 without one.
Window WindowProperty(Window on, Atom name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(g_dpy, on, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      format == 32 && count == 1)
    found = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return found;
}

// EWMH: the root's _NET_SUPPORTING_WM_CHECK names a window that names itself. The named window is
// watched too: its own property may come later, and its end (the manager gone without clearing
// the root's property) ends the manager.
void FindManager() {
  const Window named = WindowProperty(DefaultRootWindow(g_dpy), g_atoms.netSupportingWmCheck);
  if (named && named != g_named) XSelectInput(g_dpy, named, PropertyChangeMask | StructureNotifyMask);
  g_named = named;
  g_check = named && WindowProperty(named, g_atoms.netSupportingWmCheck) == named ? named : 0;
}

// The root's and the manager's events that tell what runs on the screen.
Bool IsScreenEvent(Display*, XEvent* e, XPointer) {
  if (e->type == PropertyNotify)
    return e->xproperty.window == DefaultRootWindow(g_dpy) || (g_named && e->xproperty.window == g_named);
  if (e->type == DestroyNotify) return g_named && e->xdestroywindow.window == g_named;
  return g_fixesEvent >= 0 && e->type == g_fixesEvent + XFixesSelectionNotify &&
         reinterpret_cast<XFixesSelectionNotifyEvent*>(e)->selection == g_cmSelection;
}

// False for any other event.
bool OnScreenEvent(XEvent& e) {
  if (!IsScreenEvent(g_dpy, &e, nullptr)) return false;
  if (e.type == PropertyNotify && e.xproperty.atom != g_atoms.netSupportingWmCheck) return true;
  if (e.type == PropertyNotify || e.type == DestroyNotify)
    FindManager();
  else
    g_compositing = reinterpret_cast<XFixesSelectionNotifyEvent&>(e).owner != None;
  return true;
}

// Takes the screen's events the server has sent so far, without waiting for any: a manager that
// started or ended just before a map is known at that map.
void TakeScreenEvents() {
  if (!g_dpy || g_lost || GetCurrentThreadId() != g_tid) return;
  XEvent e;
  while (XCheckIfEvent(g_dpy, &e, IsScreenEvent, nullptr)) OnScreenEvent(e);
}

// Starts following the manager and the compositor, and asks once what runs now.
void WatchScreen() {
  const Window root = DefaultRootWindow(g_dpy);
  XSelectInput(g_dpy, root, PropertyChangeMask);
  char name[32];
  snprintf(name, sizeof(name), "_NET_WM_CM_S%d", DefaultScreen(g_dpy));
  g_cmSelection = XInternAtom(g_dpy, name, False);
  int error = 0;
  if (XFixesQueryExtension(g_dpy, &g_fixesEvent, &error))
    XFixesSelectSelectionInput(g_dpy, root, g_cmSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  else
    g_fixesEvent = -1;
  FindManager();
  g_compositing = XGetSelectionOwner(g_dpy, g_cmSelection) != None;
}

void Dispatch(XEvent& e) {
  if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);  // names no window of ours
  if (OnScreenEvent(e)) return;
  if (HWND hwnd = HwndOf(e.xany.window)) OnWindowEvent(hwnd, e);
}

class Sink : public qx::display::Sink {
 public:
  void Changed(HWND hwnd) override {
    if (ServesThisThread()) Sync(hwnd);
  }
  void Destroyed(HWND hwnd) override {
    if (ServesThisThread()) Forget(hwnd);
  }
  void Activated(HWND hwnd) override {
    if (ServesThisThread()) Activate(hwnd);
  }
  void ImeSpot(HWND hwnd, POINT client) override {
    while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);  // its top-level
    if (ServesThisThread()) SetSpot(hwnd, client);
  }
  bool BeginMove(HWND hwnd, POINT start) override { return ServesThisThread() && AskMove(hwnd, start); }
  bool Monitors(std::vector<qx::display::Monitor>* out) override { return CurrentMonitors(out); }
  void Pump() override {
    if (!g_dpy || GetCurrentThreadId() != g_tid) return;
    if (!g_lost) ReadEvents();
    // Found lost here or in any other call: the windows hear of it once, outside this call.
    if (g_lost && !g_ended) {
      g_ended = true;
      qx::display::EndSession();
    }
  }

 private:
  static void ReadEvents() {
    qx::display::Taken();
    while (!g_lost && XPending(g_dpy)) {
      // Events of a closed connection are not acted on: its windows are gone with it.
      if (HungUp()) return Lose(g_dpy);
      XEvent e;
      XNextEvent(g_dpy, &e);
      if (XFilterEvent(&e, None)) continue;  // the input method's
      Dispatch(e);
    }
    if (!g_lost) XFlush(g_dpy);
    if (g_lost) return;
    qx::reactor::Arm(g_watch, ConnectionNumber(g_dpy), EPOLLIN);
  }
};

// Opens the display the environment names; null with the one stderr line when it does not open.
Display* Open(bool wanted) {
  const char* name = getenv("DISPLAY");
  if (!wanted && (!name || !*name)) return nullptr;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) fprintf(stderr, "display %s cannot be opened; running headless\n", name ? name : "");
  return dpy;
}

bool Choose() {
  const char* chosen = getenv("QX_BACKEND");
  const std::string backend = chosen ? chosen : "";
  if (backend == "headless") return false;
  g_dpy = Open(backend == "x11");
  if (!g_dpy && backend == "x11") exit(1);
  if (!g_dpy) return false;
  g_tid = GetCurrentThreadId();
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(g_dpy, OnConnectionLost, nullptr);
  XkbSetDetectableAutoRepeat(g_dpy, True, nullptr);
  InternAtoms();
  int major = 5, minor = 0;
  XFixesQueryVersion(g_dpy, &major, &minor);  // cursor names need version 2
  WatchScreen();
  OpenInputMethod(g_dpy);
  std::vector<qx::display::Monitor> monitors;
  CurrentMonitors(&monitors);  // for the other threads until this one asks again
  static Sink sink;
  qx::display::Install(&sink);
  const DWORD tid = g_tid;
  g_watch = qx::reactor::Add(ConnectionNumber(g_dpy), EPOLLIN, [tid](uint32_t) { qx::display::Wake(tid); });
  return true;
}

}  // namespace

bool Start() {
  static const bool started = Choose();
  return started;
}

bool ServesThisThread() { return g_dpy && !g_lost && GetCurrentThreadId() == g_tid; }

Display* Dpy() { return g_dpy; }

bool ManagerRunning() {
  TakeScreenEvents();
  return g_check != 0;
}

bool Compositing() {
  TakeScreenEvents();
  return g_compositing;
}

const Atoms& Names() { return g_atoms; }

void Note(const std::string& line) { OutputDebugStringA(("x11: " + line + "\n").c_str()); }

}  // namespace qx::soui::x11
