// The server's monitors for the layer's monitor calls: RandR's monitors (one per active CRTC
// output, and those a client set), else one per CRTC, else the screen; the primary first. The work
// area is the window manager's _NET_WORKAREA on each monitor, else the layer's rule gives it. RandR tells
// no client when another one sets a monitor, so the display's thread asks the server each time;
// other threads get what it read last.
#include <algorithm>
#include <mutex>

#include "qx/display.h"
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace qx::soui::x11 {

namespace {

using qx::display::Monitor;

std::mutex g_mutex;
std::vector<Monitor> g_last;  // g_mutex

Monitor Whole(int x, int y, int w, int h, bool primary) {
  const RECT r{x, y, x + w, y + h};
  return Monitor{r, r, primary};
}

bool HasRandr(Display* d, int wantMinor) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= wantMinor));
}

// RandR 1.5's monitors: the server's own per output and any a client set.
void ReadRandrMonitors(Display* d, std::vector<Monitor>* out) {
  int n = 0;
  XRRMonitorInfo* mons = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
  for (int i = 0; i < n; ++i)
    out->push_back(Whole(mons[i].x, mons[i].y, mons[i].width, mons[i].height, mons[i].primary != 0));
  if (mons) XRRFreeMonitors(mons);
}

// Older servers: one monitor per CRTC that drives an output.
void ReadCrtcs(Display* d, std::vector<Monitor>* out) {
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return;
  const RROutput primary = XRRGetOutputPrimary(d, root);
  for (int i = 0; i < res->ncrtc; ++i) {
    XRRCrtcInfo* c = XRRGetCrtcInfo(d, res, res->crtcs[i]);
    if (!c) continue;
    if (c->noutput > 0 && c->mode != None) {
      const bool isPrimary = std::find(c->outputs, c->outputs + c->noutput, primary) != c->outputs + c->noutput;
      out->push_back(Whole(c->x, c->y, static_cast<int>(c->width), static_cast<int>(c->height), isPrimary));
    }
    XRRFreeCrtcInfo(c);
  }
  XRRFreeScreenResources(res);
}

// The current desktop's work area from the window manager; false without one.
bool ReadWorkArea(Display* d, RECT* area) {
  const Window root = DefaultRootWindow(d);
  auto cardinals = [&](const char* name, long count, std::vector<long>* values) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, name, True);
    bool ok =
        atom != None &&
        XGetWindowProperty(d, root, atom, 0, count, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        format == 32;
    if (ok) values->assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return ok;
  };
  std::vector<long> desktop, areas;
  const long current = cardinals("_NET_CURRENT_DESKTOP", 1, &desktop) && !desktop.empty() ? desktop[0] : 0;
  if (!ManagerRunning() || !cardinals("_NET_WORKAREA", 4 * 64, &areas)) return false;
  const size_t at = static_cast<size_t>(current) * 4;
  if (areas.size() < at + 4) return false;
  *area = RECT{static_cast<LONG>(areas[at]), static_cast<LONG>(areas[at + 1]),
               static_cast<LONG>(areas[at] + areas[at + 2]), static_cast<LONG>(areas[at + 1] + areas[at + 3])};
  return true;
}

std::vector<Monitor> ReadMonitors(Display* d) {
  std::vector<Monitor> out;
  if (HasRandr(d, 5))
    ReadRandrMonitors(d, &out);
  else if (HasRandr(d, 3))
    ReadCrtcs(d, &out);
  if (out.empty())
    out.push_back(Whole(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)), true));
  std::stable_partition(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  if (!out[0].primary) out[0].primary = true;
  for (size_t i = 1; i < out.size(); ++i) out[i].primary = false;
  RECT area{};
  if (!ReadWorkArea(d, &area)) return out;
  for (Monitor& m : out) {
    const RECT w{std::max(m.rect.left, area.left), std::max(m.rect.top, area.top), std::min(m.rect.right, area.right),
                 std::min(m.rect.bottom, area.bottom)};
    if (w.right > w.left && w.bottom > w.top) m.work = w, m.workKnown = true;
  }
  return out;
}

}  // namespace

bool CurrentMonitors(std::vector<Monitor>* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (ServesThisThread()) g_last = ReadMonitors(Dpy());
  if (g_last.empty()) return false;
  *out = g_last;
  return true;
}

}  // namespace qx::soui::x11
