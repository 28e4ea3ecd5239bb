// The X window of each shown host: made on first show, kept in step with the layer's window and
// painted from the host's back buffer.
#include <windows.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qx/draw.h"
#include "qx/handles.h"
#include "qx/soui.h"
#include "qx/utf8.h"
#include "x11.h"

#include <X11/Xatom.h>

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

// WS_EX_NOACTIVATE: the layer's headers do not name it yet, as no product window asks for it.
constexpr LONG kExNoActivate = 0x08000000L;

// Menus, drop-downs, tips and masks: popups that never take activation bypass a window manager.
bool BypassesManager(HWND hwnd) {
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE), ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  return (style & WS_POPUP) && (ex & (WS_EX_TOOLWINDOW | kExNoActivate));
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
  // flags: decorations given; decorations: none. The host draws its own frame.
  SetCardinals(xid, a.motifWmHints, {2, 0, 0, 0, 0}, a.motifWmHints);
  Atom protocols[] = {a.wmDeleteWindow, a.netWmPing};
  XSetWMProtocols(Dpy(), xid, protocols, 2);
  HWND owner = GetWindow(hwnd, GW_OWNER);
  XWin* o = owner ? Find(owner) : nullptr;
  if (o) XSetTransientForHint(Dpy(), xid, o->xid);
  SetAtoms(xid, a.netWmWindowType, {owner ? a.netWmWindowTypeDialog : a.netWmWindowTypeNormal});
}

XWin& Make(HWND hwnd, const RECT& r) {
  Display* d = Dpy();
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = 0;  // None: the buffer paints every pixel
  attrs.bit_gravity = NorthWestGravity;
  attrs.override_redirect = BypassesManager(hwnd) ? True : False;
  attrs.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask | ButtonPressMask |
                     ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask;
  const int w = std::max<int>(1, r.right - r.left), h = std::max<int>(1, r.bottom - r.top);
  Window xid = XCreateWindow(d, DefaultRootWindow(d), r.left, r.top, w, h, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask, &attrs);
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = r.left, size.y = r.top, size.width = w, size.height = h;
  XSetWMNormalHints(d, xid, &size);
  XWin& x = Windows()[hwnd];
  x.xid = xid;
  x.width = w, x.height = h;
  x.told = r;
  x.overrideRedirect = attrs.override_redirect;
  SetFixedProperties(hwnd, xid);
  return x;
}

void Place(XWin& x, const RECT& r) {
  if (x.told.left == r.left && x.told.top == r.top && x.told.right == r.right && x.told.bottom == r.bottom) return;
  x.told = r;
  x.width = std::max<int>(1, r.right - r.left), x.height = std::max<int>(1, r.bottom - r.top);
  XMoveResizeWindow(Dpy(), x.xid, r.left, r.top, static_cast<unsigned>(x.width), static_cast<unsigned>(x.height));
}

// Only the window protocols reach a host from other clients: anything else is dropped, so no X
// client can make our windows run a message they did not ask for.
void OnClientMessage(HWND hwnd, XClientMessageEvent& m) {
  const Atoms& a = Names();
  if (m.message_type == a.qxMarker) OnMarker();
  if (m.message_type != a.wmProtocols || m.format != 32) return;
  const Atom protocol = static_cast<Atom>(m.data.l[0]);
  if (protocol == a.wmDeleteWindow) {
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (protocol == a.netWmPing) {
    XEvent reply{};
    reply.xclient = m;
    reply.xclient.window = DefaultRootWindow(Dpy());
    XSendEvent(Dpy(), reply.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
  }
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
  const bool visible = IsWindowVisible(hwnd) && !IsIconic(hwnd);
  RECT r{};
  GetWindowRect(hwnd, &r);
  XWin* x = Find(hwnd);
  if (!x && !visible) return;
  if (!x) x = &Make(hwnd, r);
  SetName(hwnd, x->xid);
  SetIcons(hwnd, x->xid);
  Place(*x, r);
  if (visible && !x->mapped) XMapRaised(Dpy(), x->xid);
  if (!visible && x->mapped) XUnmapWindow(Dpy(), x->xid);
  x->mapped = visible;
  XFlush(Dpy());
}

void Forget(HWND hwnd) {
  XWin* x = Find(hwnd);
  if (!x) return;
  XDestroyWindow(Dpy(), x->xid);
  XFlush(Dpy());
  Windows().erase(hwnd);
}

void Copy(HWND hwnd, const RECT& rc) {
  XWin* x = Find(hwnd);
  SOUI::IRenderTarget* rt = Surface(hwnd);
  if (!x || !x->mapped || !rt) return;
  auto canvas = qx::draw::TargetCanvas(rt);
  if (!canvas) return;
  Display* d = Dpy();
  cairo_surface_t* xs = cairo_xlib_surface_create(d, x->xid, DefaultVisual(d, DefaultScreen(d)), x->width, x->height);
  cairo_t* cr = cairo_create(xs);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, canvas->surface(), 0, 0);
  cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(xs);
  cairo_surface_destroy(xs);
  XFlush(d);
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
      if (e.xexpose.count) break;
      Copy(hwnd, RECT{0, 0, x->width, x->height});
      x->exposed = true;
      break;
    case UnmapNotify:
      x->exposed = false;
      break;
    case DestroyNotify:
      Note("the X window of a host was destroyed from outside; the host goes on without it");
      Windows().erase(hwnd);
      break;
    case ClientMessage:
      OnClientMessage(hwnd, e.xclient);
      break;
    case FocusIn:
      // The server gave our window the keyboard (a user, a window manager or a tool): the layer
      // activates it as the foreground window.
      if (e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior && GetForegroundWindow() != hwnd)
        SetForegroundWindow(hwnd);
      break;
    default:
      OnInput(e);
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

}  // namespace qx::soui
