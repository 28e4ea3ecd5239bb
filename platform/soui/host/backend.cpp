// The back ends' common part: host back buffers and the synthetic mouse (the layer's, qx/mouse.h),
// and the choice of a real display for presenting them (x11/).
#include <windows.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "qx/draw.h"
#include "qx/mouse.h"
#include "qx/soui.h"
#include "qx/utf8.h"
#include "x11/x11.h"

namespace qx::soui {

namespace {

struct Buffer {
  SOUI::IRenderTarget* rt = nullptr;
  bool translucent = false;
  bool painted = false;  // the host has painted it once: a copy shows the window
};

std::map<HWND, Buffer>& Surfaces() {
  static std::map<HWND, Buffer> surfaces;
  return surfaces;
}

// Render-target pixels (premultiplied 0xAABBGGRR) to straight 0xAARRGGBB.
uint32_t Straight(COLORREF c) {
  uint32_t argb = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
  uint32_t out = 0;
  qx::draw::Unpremultiply(&argb, &out, 1);
  return out;
}

}  // namespace

void SetSurface(HWND hwnd, SOUI::IRenderTarget* surface, bool translucent) {
  if (!surface) {
    Surfaces().erase(hwnd);
    return;
  }
  Buffer& b = Surfaces()[hwnd];
  b.rt = surface, b.translucent = translucent;
  static bool noted = false;
  if (x11::Start() && !x11::ServesThisThread() && !noted) {
    noted = true;
    x11::Note("hosts of threads other than the display's stay headless");
  }
}

const char* BackendName() { return x11::Start() ? "x11" : "headless"; }

void Present(HWND hwnd, const RECT& rc) {
  if (auto it = Surfaces().find(hwnd); it != Surfaces().end()) it->second.painted = true;
  if (x11::ServesThisThread())
    x11::Copy(hwnd, rc);
  else if (IsWindowVisible(hwnd))
    NoteFirstFrame(hwnd);
}

void NoteFirstFrame(HWND hwnd) {
  static const char* const file = std::getenv("QX_FRAME_LOG");
  static std::mutex lock;
  static std::set<HWND> noted;  // lock
  const bool logged = file && *file, observed = static_cast<bool>(SOUI::internal::FrameObserver());
  if ((!logged && !observed) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!noted.insert(hwnd).second) return;
  }
  if (x11::ServesThisThread()) XSync(x11::Dpy(), False);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (observed) SOUI::internal::FrameObserver()(hwnd);
  if (!logged) return;
  wchar_t cls[256] = {}, title[512] = {};
  GetClassNameW(hwnd, cls, 256);
  GetWindowTextW(hwnd, title, 512);
  const std::string line = std::to_string(static_cast<uint64_t>(now.tv_sec) * 1000000000u + now.tv_nsec) + " " +
                           qx::utf8::Encode(cls) + " " + qx::utf8::Encode(title) + "\n";
  // One write of an appending descriptor: the lines of several processes never mix.
  int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

bool XSyncDisplay() {
  if (!x11::ServesThisThread()) return false;
  XSync(x11::Dpy(), False);
  return true;
}

unsigned long XWindowOf(HWND hwnd) {
  x11::XWin* x = x11::ServesThisThread() ? x11::Find(hwnd) : nullptr;
  return x ? x->xid : 0;
}

SOUI::IRenderTarget* Surface(HWND hwnd) {
  auto it = Surfaces().find(hwnd);
  return it == Surfaces().end() ? nullptr : it->second.rt;
}

bool Translucent(HWND hwnd) {
  auto it = Surfaces().find(hwnd);
  return it != Surfaces().end() && it->second.translucent;
}

bool Painted(HWND hwnd) {
  auto it = Surfaces().find(hwnd);
  return it != Surfaces().end() && it->second.painted;
}

uint32_t Pixel(HWND hwnd, int x, int y) {
  SOUI::IRenderTarget* rt = Surface(hwnd);
  return rt ? Straight(rt->GetPixel(x, y)) : 0;
}

bool SavePng(HWND hwnd, const std::string& hostPath, SIZE* size) {
  SOUI::IRenderTarget* rt = Surface(hwnd);
  if (!rt) return false;
  SIZE sz = rt->GetSize();
  std::vector<uint32_t> pixels(static_cast<size_t>(sz.cx) * sz.cy);
  for (int y = 0; y < sz.cy; ++y)
    for (int x = 0; x < sz.cx; ++x) pixels[static_cast<size_t>(y) * sz.cx + x] = Straight(rt->GetPixel(x, y));
  if (!WritePixelsPng(pixels.data(), sz.cx, sz.cy, hostPath)) return false;
  if (size) *size = sz;
  return true;
}

bool WritePixelsPng(const uint32_t* pixels, int w, int h, const std::string& hostPath) {
  std::vector<uint8_t> png;
  if (!qx::draw::EncodePng(pixels, w, h, &png)) return false;
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

POINT CursorPos() {
  POINT pt{};
  GetCursorPos(&pt);
  return pt;
}

void MoveTo(POINT pt) { qx::mouse::Move(pt); }
void Press() { qx::mouse::Press(qx::mouse::kLeft); }
void Release() { qx::mouse::Release(qx::mouse::kLeft); }

void Click(POINT pt) {
  MoveTo(pt);
  Press();
  Release();
}

void DoubleClick(POINT pt) {
  Click(pt);
  Press();
  Release();
}

void Wheel(int delta) { qx::mouse::Wheel(delta); }

}  // namespace qx::soui

std::function<void(HWND)>& SOUI::internal::FrameObserver() {
  static std::function<void(HWND)> observer;
  return observer;
}
