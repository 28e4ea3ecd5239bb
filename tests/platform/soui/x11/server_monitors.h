// Monitors a test sets on the display as RandR monitors, taken away when it ends; headless
// nothing happens.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "qx/soui.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace toolkittest {

// The first one takes the screen's output, so the server's own monitor of that output steps aside;
// the first is the primary.
class ServerMonitors {
 public:
  explicit ServerMonitors(const std::vector<RECT>& rects) {
    if (std::string(qx::soui::BackendName()) != "x11" || !(d_ = XOpenDisplay(nullptr))) return;
    const ::Window root = DefaultRootWindow(d_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d_, root);
    for (size_t i = 0; i < rects.size(); ++i) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d_, i == 0 && res && res->noutput > 0 ? 1 : 0);
      m->name = XInternAtom(d_, ("qx_test_" + std::to_string(i)).c_str(), False);
      m->primary = i == 0;
      m->x = rects[i].left, m->y = rects[i].top;
      m->width = rects[i].right - rects[i].left, m->height = rects[i].bottom - rects[i].top;
      m->mwidth = m->width / 4, m->mheight = m->height / 4;
      if (m->noutput) m->outputs[0] = res->outputs[0];
      XRRSetMonitor(d_, root, m);
      names_.push_back(m->name);
      XFree(m);
    }
    if (res) XRRFreeScreenResources(res);
    XSync(d_, False);
  }
  ~ServerMonitors() {
    if (!d_) return;
    for (Atom name : names_) XRRDeleteMonitor(d_, DefaultRootWindow(d_), name);
    XCloseDisplay(d_);
  }

 private:
  Display* d_ = nullptr;
  std::vector<Atom> names_;
};

}  // namespace toolkittest
