// The X window of each shown host: made on first show, kept in step with the layer's window and
// painted from the host's back buffer.
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "qx/display.h"
#include "qx/draw.h"
#include "qx/handles.h"
#include "qx/mouse.h"
#include "qx/soui.h"
#include "qx/utf8.h"
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <cairo-xlib.h>

namespace qx::soui::x11 {

namespace {

std::map<HWND, XWin>& Windows() {
  static std::map<HWND, XWin> windows;
  return windows;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetCardinals(Window xid, Atom name, const std::vector<long>& values, Atom type = XA_CARDINAL) {
  XChangeProperty(Dpy(), xid, name, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetAtoms(Window xid, Atom name, const std::vector<Atom>& values) {
  XChangeProperty(Dpy(), xid, name, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetUtf8(Window xid, Atom name, const std::string& text) {
  XChangeProperty(Dpy(), xid, name, Names().utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// Menus, drop-downs, tips and masks: popups that never take activation bypass a window manager.
bool BypassesManager(HWND hwnd) {
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE), ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  return (style & WS_POPUP) && (ex & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
}

// The icon as _NET_WM_ICON wants it: width, height, then straight 0xAARRGGBB pixels.
void AppendIcon(HICON icon, std::vector<long>* out) {
  auto i = qx::handles::Get<qx::draw::Icon>(icon);
  if (!i || !i->surface) return;
  cairo_surface_t* s = i->surface;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  out->push_back(w);
  out->push_back(h);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    qx::draw::Unpremultiply(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride), row.data(),
                            row.size());
    out->insert(out->end(), row.begin(), row.end());
  }
}

void SetIcons(HWND hwnd, Window xid) {
  std::vector<long> icons;
  AppendIcon(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)), &icons);
  AppendIcon(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0)), &icons);
  if (icons.empty())
    XDeleteProperty(Dpy(), xid, Names().netWmIcon);
  else
    SetCardinals(xid, Names().netWmIcon, icons);
}

void SetName(HWND hwnd, Window xid) {
  const std::string title = qx::utf8::Encode(TextOf(hwnd));
  SetUtf8(xid, Names().netWmName, title);
  SetUtf8(xid, XA_WM_NAME, title);
}

// Windows that Windows keeps off its task bar (owned ones but for an application window, tool
// windows) are kept off a window manager's task bars and pagers.
bool OffTaskBar(HWND hwnd) {
  const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  return !(ex & WS_EX_APPWINDOW) && (GetWindow(hwnd, GW_OWNER) || (ex & WS_EX_TOOLWINDOW));
}

// _NET_WM_STATE as the window starts with it, or as it is while unmapped.
void SetStates(HWND hwnd, const XWin& x) {
  std::vector<Atom> states;
  if (x.above) states.push_back(Names().netWmStateAbove);
  if (x.modal) states.push_back(Names().netWmStateModal);
  if (OffTaskBar(hwnd)) {
    states.push_back(Names().netWmStateSkipTaskbar);
    states.push_back(Names().netWmStateSkipPager);
  }
  if (states.empty())
    XDeleteProperty(Dpy(), x.xid, Names().netWmState);
  else
    SetAtoms(x.xid, Names().netWmState, states);
}

// A window that is not resizable (no sizing border) has one size, and no resize or maximise of
// a window manager's. Motif hints: flags (functions, decorations), functions, decorations none.
bool Fixed(HWND hwnd) { return !(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME); }
constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr long kMotifAll = 1, kMotifMove = 4, kMotifMinimize = 8, kMotifClose = 32;

// What a window manager may do to the window. An owned window that waits for a dialog (a mask, a
// dialog under another one) goes where its owner goes: it has no move or minimise of its own.
long Functions(HWND hwnd) {
  if (!IsWindowEnabled(hwnd) && GetWindow(hwnd, GW_OWNER)) return kMotifClose;
  return Fixed(hwnd) ? kMotifMove | kMotifMinimize | kMotifClose : kMotifAll;
}

// No decorations (the host draws its own frame), and the functions, told when they change.
void FollowFunctions(HWND hwnd, XWin& x) {
  const long functions = Functions(hwnd);
  if (functions == x.functions || x.overrideRedirect) return;
  x.functions = functions;
  const Atom motif = Names().motifWmHints;
  if (functions == kMotifAll)
    SetCardinals(x.xid, motif, {kMotifDecorations, 0, 0, 0, 0}, motif);
  else
    SetCardinals(x.xid, motif, {kMotifFunctions | kMotifDecorations, functions, 0, 0, 0}, motif);
}

void SetSizeHints(const XWin& x) {
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = x.told.left, size.y = x.told.top, size.width = x.width, size.height = x.height;
  if (x.fixed) {
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = x.width;
    size.min_height = size.max_height = x.height;
  }
  XSetWMNormalHints(Dpy(), x.xid, &size);
}

// What stays for the window's life: class, process, handle, hints, protocols, type, owner.
void SetFixedProperties(HWND hwnd, Window xid) {
  const Atoms& a = Names();
  wchar_t cls[256] = {};
  GetClassNameW(hwnd, cls, 256);
  std::string name = "qxrenewsystem", klass = qx::utf8::Encode(cls);
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(Dpy(), xid, &hint);
  SetCardinals(xid, a.netWmPid, {static_cast<long>(getpid())});
  SetCardinals(xid, a.qxHwnd, {static_cast<long>(reinterpret_cast<uintptr_t>(hwnd) & 0xFFFFFFFFu)});
  Atom protocols[] = {a.wmDeleteWindow, a.netWmPing};
  XSetWMProtocols(Dpy(), xid, protocols, 2);
  HWND owner = GetWindow(hwnd, GW_OWNER);
  XWin* o = owner ? Find(owner) : nullptr;
  if (o) XSetTransientForHint(Dpy(), xid, o->xid);
  SetAtoms(xid, a.netWmWindowType, {owner ? a.netWmWindowTypeDialog : a.netWmWindowTypeNormal});
}

// A disabled window takes no keyboard from a window manager (the dialog it waits for does).
// False when the window's enabled state is as last told.
bool FollowEnabled(HWND hwnd, XWin& x) {
  const int input = IsWindowEnabled(hwnd) ? 1 : 0;
  if (input == x.takesInput || x.overrideRedirect) return false;
  x.takesInput = input;
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = input;
  XSetWMHints(Dpy(), x.xid, &hints);
  FollowFunctions(hwnd, x);
  return true;
}

// A window shown without the keyboard (a mask) asks a window manager for nothing when it maps:
// a user time of 0 says so, where a manager would otherwise flag it as wanting attention.
void SetUserTime(const XWin& x, bool focused) {
  if (focused)
    XDeleteProperty(Dpy(), x.xid, Names().netWmUserTime);
  else
    SetCardinals(x.xid, Names().netWmUserTime, {0});
}

Visual* ArgbVisual(Display* d) {
  XVisualInfo info{};
  return XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info) ? info.visual : nullptr;
}

XWin& Make(HWND hwnd, const RECT& r) {
  Display* d = Dpy();
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = 0;  // None: the buffer paints every pixel
  attrs.bit_gravity = NorthWestGravity;
  attrs.override_redirect = BypassesManager(hwnd) ? True : False;
  attrs.event_mask = kHostEvents;
  unsigned long mask = CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask;
  // Decided once, when the window is made: alpha for a compositor, else a mask.
  const bool translucent = Translucent(hwnd);
  Visual* argb = translucent && Compositing() ? ArgbVisual(d) : nullptr;
  int depth = CopyFromParent;
  if (argb) {
    attrs.colormap = XCreateColormap(d, DefaultRootWindow(d), argb, AllocNone);
    attrs.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
    depth = 32;
  }
  const int w = std::max<int>(1, r.right - r.left), h = std::max<int>(1, r.bottom - r.top);
  Window xid = XCreateWindow(d, DefaultRootWindow(d), r.left, r.top, w, h, 0, depth, InputOutput,
                             argb ? argb : CopyFromParent, mask, &attrs);
  XWin& x = Windows()[hwnd];
  x.xid = xid;
  x.width = w, x.height = h;
  x.told = r;
  x.fixed = Fixed(hwnd);
  SetSizeHints(x);
  x.overrideRedirect = attrs.override_redirect;
  x.visual = argb ? argb : DefaultVisual(d, DefaultScreen(d));
  x.shaped = translucent && !argb;
  SetFixedProperties(hwnd, xid);
  FollowFunctions(hwnd, x);
  MakeContext(x);
  return x;
}

// The system cursors as the X cursor font draws them, named as cursor themes name them.
const struct {
  int id;
  unsigned shape;
  const char* name;
} kCursors[] = {
    {32512, XC_left_ptr, "left_ptr"},
    {32513, XC_xterm, "xterm"},
    {32514, XC_watch, "watch"},
    {32515, XC_crosshair, "crosshair"},
    {32516, XC_sb_up_arrow, "sb_up_arrow"},
    {32642, XC_bottom_right_corner, "bottom_right_corner"},
    {32643, XC_bottom_left_corner, "bottom_left_corner"},
    {32644, XC_sb_h_double_arrow, "sb_h_double_arrow"},
    {32645, XC_sb_v_double_arrow, "sb_v_double_arrow"},
    {32646, XC_fleur, "fleur"},
    {32648, XC_X_cursor, "X_cursor"},
    {32649, XC_hand2, "hand2"},
    {32650, XC_watch, "watch"},
    {32651, XC_question_arrow, "question_arrow"},
};

// The X cursor of a system cursor (the arrow for any other), made once.
Cursor XCursorOf(int id) {
  static std::map<int, Cursor> made;
  auto it = made.find(id);
  if (it != made.end()) return it->second;
  const auto* c = &kCursors[0];
  for (const auto& k : kCursors)
    if (k.id == id) c = &k;
  Cursor cursor = XCreateFontCursor(Dpy(), c->shape);
  XFixesSetCursorName(Dpy(), cursor, c->name);
  return made[id] = cursor;
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// False when the window is where the server has it already.
bool Place(HWND hwnd, XWin& x, const RECT& r) {
  if (Same(x.told, r)) return false;
  const RECT from = x.told;
  x.told = r;
  x.width = std::max<int>(1, r.right - r.left), x.height = std::max<int>(1, r.bottom - r.top);
  if (x.shaped && x.mapped) Underlay(hwnd, x, from, r);
  // A manager keeps a window within its size limits: a new size of a fixed window is its only one.
  if (x.fixed && (from.right - from.left != x.width || from.bottom - from.top != x.height)) SetSizeHints(x);
  XMoveResizeWindow(Dpy(), x.xid, r.left, r.top, static_cast<unsigned>(x.width), static_cast<unsigned>(x.height));
  // A server that skips a notify for an unchanged window would leave these forever: keep a few.
  if (x.asked.size() == 8) x.asked.erase(x.asked.begin());
  x.asked.push_back(RECT{r.left, r.top, r.left + x.width, r.top + x.height});
  return true;
}

// An EWMH request about the window to a window manager: a client message to the root.
void AskManager(Window xid, Atom type, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  XSendEvent(Dpy(), DefaultRootWindow(Dpy()), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

// One _NET_WM_STATE of the window changed: a window manager owns the property of a window it
// manages (mapped, or iconic in its frame) and is asked (1 add, 0 remove; the last word 1 for a
// normal application), else it is written.
void TellState(HWND hwnd, const XWin& x, Atom state, bool on) {
  if ((x.mapped || x.framed) && ManagerRunning())
    AskManager(x.xid, Names().netWmState, {on ? 1 : 0, static_cast<long>(state), 0, 1});
  else
    SetStates(hwnd, x);
}

// Topmost windows stay above others.
void FollowTopmost(HWND hwnd, XWin& x) {
  const bool above = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  if (above == x.above || x.overrideRedirect) return;
  x.above = above;
  TellState(hwnd, x, Names().netWmStateAbove, above);
}

// A window whose owner is disabled is what the owner waits for (a mask, its dialog): modal for
// the owner. A manager then raises the owner with it and it with the owner, as Windows brings an
// owner and its owned windows forward together, and gives it the keyboard the owner is given.
void FollowModal(HWND hwnd, XWin& x) {
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  const bool modal = owner && !IsWindowEnabled(owner);
  if (modal == x.modal || x.overrideRedirect) return;
  x.modal = modal;
  TellState(hwnd, x, Names().netWmStateModal, modal);
}

// The owner's enabled state changed: its owned windows' modal state follows.
void FollowOwner(HWND owner) {
  for (auto& [hwnd, x] : Windows())
    if (GetWindow(hwnd, GW_OWNER) == owner) FollowModal(hwnd, x);
}

// Our shown windows in the layer's z-order, top first, as the server stacks them (a raise of one
// of them, or another client's, may have changed the server's order since).
void Restack() {
  std::vector<Window> order;
  for (HWND h = GetWindow(GetDesktopWindow(), GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
    if (XWin* x = Find(h); x && x->mapped) order.push_back(x->xid);
  // A manager stacks the windows in its frames (told of the topmost ones by their state).
  if (order.size() > 1 && !ManagerRunning()) XRestackWindows(Dpy(), order.data(), static_cast<int>(order.size()));
}

// The keyboard for the window: a window manager is asked (it may refuse, and stacks it), else the
// server gives it straight away.
void TakeFocus(XWin& x) {
  Display* d = Dpy();
  if (!ManagerRunning()) {
    XRaiseWindow(d, x.xid);
    XSetInputFocus(d, x.xid, RevertToParent, CurrentTime);
    return;
  }
  // 1: from an application, at the user's last input to it. A manager hears of a window only
  // once it manages it: a window not yet framed asks again then.
  x.focusWanted = !x.framed;
  AskManager(x.xid, Names().netActiveWindow, {1, static_cast<long>(LastUserTime())});
}

// The window a disabled one waits for takes the keyboard in its place.
HWND Taker(HWND hwnd) { return IsWindowEnabled(hwnd) ? hwnd : qx::display::EnabledPopup(hwnd); }

// The window that is to have the keyboard: the foreground window, or the one it waits for. A
// disabled window asks for nothing: a manager cannot focus it and would flag it instead.
HWND KeyboardWindow() {
  const HWND foreground = GetForegroundWindow();
  const HWND taker = foreground ? Taker(foreground) : nullptr;
  return IsWindowEnabled(taker) ? taker : nullptr;
}

// The 32-bit items of a property of the window; none without it.
std::vector<long> Items(Window xid, Atom name, Atom type) {
  Atom got = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(Dpy(), xid, name, 0, 64, False, type, &got, &format, &count, &after, &data) == Success &&
      format == 32)
    items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return items;
}

// The window's geometry changed on the server: a window manager or another client moved or sized
// it (our own requests come back too, and are passed over).
void OnConfigure(HWND hwnd, XWin& x, const XConfigureEvent& c) {
  int left = c.x, top = c.y;
  Window child = 0;
  // A real notify of a framed window is relative to its frame; a sent one is on the root.
  if (!c.send_event && x.framed)
    XTranslateCoordinates(Dpy(), x.xid, DefaultRootWindow(Dpy()), 0, 0, &left, &top, &child);
  const RECT r{left, top, left + c.width, top + c.height};
  for (size_t i = 0; i < x.asked.size(); ++i)
    if (Same(x.asked[i], r)) {
      x.asked.erase(x.asked.begin(), x.asked.begin() + static_cast<long>(i) + 1);
      return;
    }
  RECT now{};
  GetWindowRect(hwnd, &now);
  if (Same(now, r)) return;
  x.told = r;
  x.width = c.width, x.height = c.height;
  SetWindowPos(hwnd, nullptr, r.left, r.top, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ICCCM WM_STATE: a window manager iconified the window (its taskbar, a shortcut) or gave it back.
void OnStateChanged(HWND hwnd, XWin& x) {
  const std::vector<long> items = Items(x.xid, Names().wmState, Names().wmState);
  const long state = items.empty() ? -1 : items[0];
  if (state == IconicState && !IsIconic(hwnd)) {
    x.mapped = false;  // the manager unmapped it
    ShowWindow(hwnd, SW_MINIMIZE);
  } else if (state == NormalState && IsIconic(hwnd)) {
    ShowWindow(hwnd, SW_RESTORE);
  }
}

// Some managers offer fullscreen to any window: a fixed one has one size and stays where the
// program put it, so the state a manager gave it is taken back.
void OnStatesChanged(const XWin& x) {
  if (!x.fixed) return;
  const std::vector<long> states = Items(x.xid, Names().netWmState, XA_ATOM);
  const long fullscreen = static_cast<long>(Names().netWmStateFullscreen);
  if (std::find(states.begin(), states.end(), fullscreen) != states.end())
    AskManager(x.xid, Names().netWmState, {0, fullscreen, 0, 1});
}

// Where the keyboard is now, after every request of ours: a focus event read late may be undone
// already (acting on it would take the keyboard back and forth between our windows).
Window FocusNow() {
  Window to = 0;
  int revert = 0;
  XGetInputFocus(Dpy(), &to, &revert);
  return to;
}

bool Ours(const XFocusChangeEvent& f) {
  return f.detail != NotifyPointer && f.detail != NotifyInferior &&
         (f.mode == NotifyNormal || f.mode == NotifyWhileGrabbed);
}

// The server gave our window the keyboard (a user, a window manager or a tool): the layer
// activates it as the foreground window.
void OnFocusIn(HWND hwnd, const XWin& x, const XFocusChangeEvent& f) {
  // Where the keyboard went for the foreground window (its dialog, for one waiting for it), the
  // foreground stays: a menu tracked over the waiting window would take a late focus event of
  // its dialog for a change of the foreground and end.
  if (!Ours(f) || FocusNow() != x.xid || KeyboardWindow() == hwnd) return;
  // A disabled window waits for a dialog: the dialog comes forward instead.
  const HWND taker = Taker(hwnd);
  if (GetForegroundWindow() != taker) SetForegroundWindow(taker);
}

// The keyboard went to a window that is not ours: none of ours stays the foreground.
void OnFocusOut(const XFocusChangeEvent& f) {
  if (Ours(f) && !HwndOf(FocusNow())) qx::display::ForegroundLeft();
}

// Only the window protocols reach a host from other clients: anything else is dropped, so no X
// client can make our windows run a message they did not ask for.
void OnClientMessage(HWND hwnd, XClientMessageEvent& m) {
  const Atoms& a = Names();
  if (m.message_type == a.qxMarker) OnMarker();
  if (m.message_type != a.wmProtocols || m.format != 32) return;
  const Atom protocol = static_cast<Atom>(m.data.l[0]);
  if (protocol == a.wmDeleteWindow) {
    // A disabled window (a mask, an owner under its dialog) is closed through the dialog it
    // waits for, as the user's own close of that dialog.
    PostMessageW(Taker(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (protocol == a.netWmPing) {
    XEvent reply{};
    reply.xclient = m;
    reply.xclient.window = DefaultRootWindow(Dpy());
    XSendEvent(Dpy(), reply.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
  }
}

// A host about to map paints first, as a layered window shows only what it was given: its first
// frame then goes with the map instead of after whatever the thread does next. False while that
// paint runs: what it changes is followed once it has ended.
bool PaintBeforeMap(HWND hwnd) {
  static HWND painting = nullptr;
  if (painting == hwnd) return false;
  XWin* x = Find(hwnd);
  if ((x && x->mapped) || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return true;
  painting = hwnd;
  UpdateWindow(hwnd);
  painting = nullptr;
  return IsWindow(hwnd) && Surface(hwnd);
}

// A shaped window takes its copy of what lies below and its outline before the server shows it,
// so that it never shows as a rectangle of stale pixels.
void BeforeMap(HWND hwnd, XWin& x) {
  if (!x.shaped) return;
  Underlay(hwnd, x, x.told, x.told);
  SOUI::IRenderTarget* rt = Surface(hwnd);
  auto canvas = rt && Painted(hwnd) ? qx::draw::TargetCanvas(rt) : nullptr;
  if (canvas) Reshape(x, canvas->surface(), RECT{0, 0, x.width, x.height});
}

// Without a manager, or bypassing one, the window is on the screen as soon as the server maps
// it, so what is drawn next shows; a manager maps it in its own time and it is exposed then.
void AfterMap(XWin& x) {
  x.viewable = x.overrideRedirect || !ManagerRunning();
  x.presented = false;
  x.damage = RECT{};
}

bool Within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

RECT Joined(const RECT& a, const RECT& b) {
  if (a.left >= a.right || a.top >= a.bottom) return b;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The server lost what the window showed in the rectangles of an Expose series: drawn again,
// unless a drawing sent after the server made the series covers them already.
void OnExpose(HWND hwnd, XWin& x, const XExposeEvent& e) {
  x.damage = Joined(x.damage, RECT{e.x, e.y, e.x + e.width, e.y + e.height});
  if (e.count) return;
  const RECT damage = x.damage;
  x.damage = RECT{};
  x.exposed = x.viewable = true;
  if (e.serial < x.drawnFrom && Within(damage, x.drawnRect)) return;
  Draw(hwnd, damage);
  XFlush(Dpy());
  if (x.presented) NoteFirstFrame(hwnd);
}

// A GC for windows of the depth (24 or 32), made once and kept for the connection's life.
GC GcOf(const XWin& x, int depth) {
  static GC made[2] = {};
  GC& gc = made[depth == 32 ? 1 : 0];
  if (!gc) gc = XCreateGC(Dpy(), x.xid, 0, nullptr);
  return gc;
}

// Sends the image's rectangle: a run of one colour over rows alike (a mask's one colour, a
// dialog's plain background) is a fill the server makes; the rest goes as pixels, rows of the same
// columns in one request. (`bits`: the bits of a pixel the window keeps.)
void SendRuns(Display* d, Window xid, GC gc, XImage* image, const RECT& part, uint32_t bits) {
  constexpr int kLeastRun = 32;  // pixels: a shorter run costs more to fill than to send
  const auto row = [&](int y) {
    return reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
  };
  RECT pending{};  // pixels still to send
  const auto send = [&] {
    if (pending.left < pending.right && ServesThisThread())
      XPutImage(d, xid, gc, image, pending.left, pending.top, pending.left, pending.top,
                static_cast<unsigned>(pending.right - pending.left),
                static_cast<unsigned>(pending.bottom - pending.top));
    pending = RECT{};
  };
  const auto keep = [&](int left, int right, int top, int bottom) {
    if (left == pending.left && right == pending.right && top == pending.bottom && pending.left < pending.right) {
      pending.bottom = bottom;
      return;
    }
    send();
    pending = RECT{left, top, right, bottom};
  };
  const size_t bytes = static_cast<size_t>(part.right - part.left) * 4;
  // A request on a connection found lost by the one before it would write to freed buffers.
  for (int top = part.top, bottom = top; top < part.bottom && ServesThisThread(); top = bottom) {
    const uint32_t* r = row(top);
    for (bottom = top + 1; bottom < part.bottom && !std::memcmp(row(bottom) + part.left, r + part.left, bytes);)
      ++bottom;
    int from = part.left;  // the first pixel not yet sent or filled
    for (int i = part.left, j = i; i < part.right; i = j) {
      for (j = i + 1; j < part.right && (r[j] & bits) == (r[i] & bits);) ++j;
      if (j - i < kLeastRun) continue;
      if (from < i) keep(from, i, top, bottom);
      send();
      if (!ServesThisThread()) return;
      XSetForeground(d, gc, r[i] & bits);
      XFillRectangle(d, xid, gc, i, top, static_cast<unsigned>(j - i), static_cast<unsigned>(bottom - top));
      from = j;
    }
    if (from < part.right) keep(from, part.right, top, bottom);
  }
  send();
}

// The buffer's rectangle sent as its pixels lie where their layout is the window's (32 bits a
// pixel, 8 each for red, green and blue as the visual has them, alpha above for an ARGB window):
// under a compositor cairo's upload of a whole window took several times as long, and the first
// frame of a dialog and of its mask waited for it. False where the layouts differ (cairo sends).
bool Put(const XWin& x, cairo_surface_t* source, const RECT& part) {
  const cairo_format_t format = cairo_image_surface_get_format(source);
  const Visual* v = x.visual;
  if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || !v || v->red_mask != 0xFF0000u ||
      v->green_mask != 0xFF00u || v->blue_mask != 0xFFu)
    return false;
  Display* d = Dpy();
  const int depth = x.visual == DefaultVisual(d, DefaultScreen(d)) ? DefaultDepth(d, DefaultScreen(d)) : 32;
  if (depth != 24 && depth != 32) return false;
  cairo_surface_flush(source);
  XImage* image = XCreateImage(d, x.visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(source)),
                               static_cast<unsigned>(cairo_image_surface_get_width(source)),
                               static_cast<unsigned>(cairo_image_surface_get_height(source)), 32,
                               cairo_image_surface_get_stride(source));
  if (!image) return false;
  const bool fits = image->bits_per_pixel == 32 && part.right <= image->width && part.bottom <= image->height;
  // The pixels in this machine's order: Xlib swaps them for a server of the other.
  image->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
  if (fits) SendRuns(d, x.xid, GcOf(x, depth), image, part, depth == 32 ? 0xFFFFFFFFu : 0xFFFFFFu);
  image->data = nullptr;  // the buffer's
  XDestroyImage(image);
  return fits;
}

}  // namespace

XWin* Find(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : &it->second;
}

HWND HwndOf(Window xid) {
  for (auto& [hwnd, x] : Windows())
    if (x.xid == xid) return hwnd;
  return nullptr;
}

void Sync(HWND hwnd) {
  if (!Surface(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return;
  if (!PaintBeforeMap(hwnd)) return;
  const bool shown = IsWindowVisible(hwnd), iconic = IsIconic(hwnd), visible = shown && !iconic;
  RECT r{};
  GetWindowRect(hwnd, &r);
  XWin* x = Find(hwnd);
  if (!x && !visible) return;
  if (!x) x = &Make(hwnd, r);
  SetName(hwnd, x->xid);
  SetIcons(hwnd, x->xid);
  FollowTopmost(hwnd, *x);
  FollowModal(hwnd, *x);
  if (FollowEnabled(hwnd, *x)) FollowOwner(hwnd);
  const bool moved = Place(hwnd, *x, r);
  const bool mapping = visible && !x->mapped, hiding = !visible && x->mapped;
  const bool keyboard = mapping && KeyboardWindow() == hwnd;
  const RECT left = hiding ? ShownArea(*x) : RECT{};
  // A manager drops a window's states when it is hidden: they are told again with each map.
  if (mapping && !x->overrideRedirect) {
    SetStates(hwnd, *x);
    SetUserTime(*x, keyboard);
  }
  if (mapping) BeforeMap(hwnd, *x);
  if (mapping) XMapRaised(Dpy(), x->xid);
  // Minimised under a window manager is its iconic state (a taskbar entry); else just unmapped.
  if (hiding && shown && iconic && ManagerRunning())
    XIconifyWindow(Dpy(), x->xid, DefaultScreen(Dpy()));
  else if (hiding)
    XUnmapWindow(Dpy(), x->xid);
  x->mapped = visible;
  if (mapping) AfterMap(*x);
  if (hiding) x->viewable = false;
  if (keyboard) TakeFocus(*x);
  Restack();
  if (hiding) Uncover(left);
  // Its first frame goes with the map; a manager that maps it later exposes it then.
  if (mapping) Draw(hwnd, RECT{0, 0, x->width, x->height});
  // What it lies over changed: a shaped window shows it (an unmoved host does not repaint).
  if (moved && x->shaped && x->mapped && !mapping) Copy(hwnd, RECT{0, 0, x->width, x->height});
  XFlush(Dpy());
  if (mapping && x->presented) NoteFirstFrame(hwnd);
}

void FollowCursor(HWND hwnd) {
  XWin* x = Find(hwnd);
  if (!x) return;
  const int id = qx::mouse::CursorId(GetCursor());
  if (id == x->cursor) return;
  x->cursor = id;
  XDefineCursor(Dpy(), x->xid, XCursorOf(id));
  XFlush(Dpy());
}

namespace {
// _NET_WM_MOVERESIZE directions.
constexpr long kMoveResizeMove = 8, kMoveResizeCancel = 11;
// The move last handed to a window manager, until the next button event.
struct AskedMove {
  HWND hwnd = nullptr;
  POINT start{};
  RECT from{};
};
AskedMove g_asked;
}  // namespace

bool AskMove(HWND hwnd, POINT start) {
  XWin* x = Find(hwnd);
  if (!x || !x->mapped || x->overrideRedirect || !ManagerRunning()) return false;
  Display* d = Dpy();
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // A release already on its way would leave the manager waiting for one that never comes.
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask) || !(mask & Button1Mask))
    return false;
  // The manager grabs the pointer itself: our press's grab goes first.
  XUngrabPointer(d, CurrentTime);
  // _NET_WM_MOVERESIZE: where the press was, 8 (move), the button, 1 (from an application).
  AskManager(x->xid, Names().netWmMoveResize, {start.x, start.y, kMoveResizeMove, Button1, 1});
  XFlush(d);
  g_asked = AskedMove{hwnd, start, {}};
  GetWindowRect(hwnd, &g_asked.from);
  return true;
}

void ButtonAfterAsk(bool down, POINT at) {
  const AskedMove asked = g_asked;
  g_asked = AskedMove{};
  XWin* x = Find(asked.hwnd);
  if (down || !x) return;
  // The release reached us, not the manager: it grabbed too late and would wait for it.
  AskManager(x->xid, Names().netWmMoveResize, {at.x, at.y, kMoveResizeCancel, Button1, 1});
  const LONG dx = at.x - asked.start.x, dy = at.y - asked.start.y;
  SetWindowPos(asked.hwnd, nullptr, asked.from.left + dx, asked.from.top + dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Activate(HWND hwnd) {
  // A disabled window with no dialog shown yet asks for nothing: the dialog takes the keyboard
  // when it maps.
  const HWND taker = Taker(hwnd);
  XWin* x = IsWindowEnabled(taker) ? Find(taker) : nullptr;
  if (!x || !x->mapped) return;  // given when it is mapped
  TakeFocus(*x);
  Restack();
  XFlush(Dpy());
}

void Forget(HWND hwnd) {
  XWin* x = Find(hwnd);
  if (!x) return;
  const bool shown = x->mapped;
  const RECT left = ShownArea(*x);
  DropContext(*x);
  XDestroyWindow(Dpy(), x->xid);
  Release(*x);
  Windows().erase(hwnd);
  if (shown) Uncover(left);
  XFlush(Dpy());
}

void Draw(HWND hwnd, const RECT& rc) {
  XWin* x = Find(hwnd);
  SOUI::IRenderTarget* rt = Surface(hwnd);
  // Nothing is drawn on a lost connection (found lost maybe by the event that asked for it).
  if (!x || !x->mapped || !x->viewable || !rt || !ServesThisThread() || !Painted(hwnd)) return;
  auto canvas = qx::draw::TargetCanvas(rt);
  if (!canvas) return;
  cairo_surface_t* source = canvas->surface();
  RECT part{std::max<LONG>(rc.left, 0), std::max<LONG>(rc.top, 0), std::min<LONG>(rc.right, x->width),
            std::min<LONG>(rc.bottom, x->height)};
  // Without a compositor only what it draws shows: the outline first, so that the pixels land
  // inside it, and only those pixels are composed and sent.
  if (x->shaped) {
    part = Reshape(*x, source, part);
    source = Composed(*x, source, part);
  }
  x->drawnFrom = NextRequest(Dpy());
  x->drawnRect = rc;
  x->presented = true;
  if (part.left < part.right && part.top < part.bottom && !Put(*x, source, part)) {
    cairo_surface_t* xs = cairo_xlib_surface_create(Dpy(), x->xid, x->visual, x->width, x->height);
    cairo_t* cr = cairo_create(xs);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_rectangle(cr, part.left, part.top, part.right - part.left, part.bottom - part.top);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(xs);
    cairo_surface_destroy(xs);
  }
  if (Translucent(hwnd) && !x->shaped) Reshape(*x, source, rc);
}

void Copy(HWND hwnd, const RECT& rc) {
  XWin* x = Find(hwnd);
  if (!x || !x->mapped || !Surface(hwnd)) return;
  Draw(hwnd, rc);
  ShowThrough(hwnd,
              RECT{x->told.left + rc.left, x->told.top + rc.top, x->told.left + rc.right, x->told.top + rc.bottom});
  XFlush(Dpy());
  if (x->presented) NoteFirstFrame(hwnd);
}

Window AnyWindow() {
  for (auto& [hwnd, x] : Windows())
    if (x.mapped) return x.xid;
  return Windows().empty() ? 0 : Windows().begin()->second.xid;
}

void OnWindowEvent(HWND hwnd, XEvent& e) {
  XWin* x = Find(hwnd);
  if (!x) return;
  switch (e.type) {
    case Expose:
      OnExpose(hwnd, *x, e.xexpose);
      break;
    case UnmapNotify:
      x->exposed = false;
      break;
    case ReparentNotify:
      x->framed = e.xreparent.parent != DefaultRootWindow(Dpy());
      break;
    case MapNotify:
      if (x->focusWanted && x->framed && KeyboardWindow() == hwnd) TakeFocus(*x);
      x->focusWanted = false;
      break;
    case ConfigureNotify:
      if (!x->overrideRedirect) OnConfigure(hwnd, *x, e.xconfigure);
      break;
    case PropertyNotify:
      if (e.xproperty.atom == Names().wmState) OnStateChanged(hwnd, *x);
      if (e.xproperty.atom == Names().netWmState) OnStatesChanged(*x);
      break;
    case FocusOut:
      FocusContext(*x, false);
      OnFocusOut(e.xfocus);
      break;
    case DestroyNotify:
      // Gone from the screen for good: the window goes too, as if the program had closed it, so
      // a main window ends its program rather than running on unseen.
      Note("the X window of a host was destroyed from outside; the window is destroyed");
      DropContext(*x);
      Release(*x);
      Windows().erase(hwnd);
      DestroyWindow(hwnd);
      break;
    case ClientMessage:
      OnClientMessage(hwnd, e.xclient);
      break;
    case FocusIn:
      FocusContext(*x, true);
      OnFocusIn(hwnd, *x, e.xfocus);
      break;
    default:
      OnInput(hwnd, e);
      break;
  }
}

}  // namespace qx::soui::x11

namespace qx::soui {

bool XShot(HWND hwnd, const std::string& hostPath) {
  x11::XWin* x = x11::ServesThisThread() ? x11::Find(hwnd) : nullptr;
  if (!x || !x->mapped) return false;
  XImage* image = XGetImage(x11::Dpy(), x->xid, 0, 0, static_cast<unsigned>(x->width), static_cast<unsigned>(x->height),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(x->width) * x->height);
  for (int y = 0; y < x->height; ++y)
    for (int i = 0; i < x->width; ++i)
      pixels[static_cast<size_t>(y) * x->width + i] = 0xFF000000u | (XGetPixel(image, i, y) & 0xFFFFFFu);
  XDestroyImage(image);
  return WritePixelsPng(pixels.data(), x->width, x->height, hostPath);
}

bool XImeSpot(HWND hwnd, POINT* client) {
  x11::XWin* x = x11::ServesThisThread() ? x11::Find(hwnd) : nullptr;
  if (!x || !x->xic) return false;
  *client = x->spot;
  return true;
}

}  // namespace qx::soui
