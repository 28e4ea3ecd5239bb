// The layer's side of a real display (qx/display.h): the installed back end hears of window
// changes and reads its events inside the message calls.
#include <windows.h>

#include <atomic>
#include <vector>

#include "qx/display.h"
#include "qx/windowdir.h"
#include "wincore.h"

namespace qx::display {

namespace {
std::atomic<Sink*> g_sink{nullptr};
std::atomic<bool> g_sessionEnded{false};
thread_local bool t_pumping = false;  // a window procedure called from Pump pumps no further
}  // namespace

void Install(Sink* sink) { g_sink = sink; }

void Taken() {
  auto q = win::MyQueue();
  std::lock_guard<std::mutex> lock(sync::Lock());
  q->displayEvents = false;
}

void NotifyChanged(HWND hwnd) {
  if (Sink* s = g_sink) s->Changed(hwnd);
}

void NotifyDestroyed(HWND hwnd) {
  if (Sink* s = g_sink) s->Destroyed(hwnd);
}

void NotifyActivated(HWND hwnd) {
  if (Sink* s = g_sink) s->Activated(hwnd);
}

void NotifyImeSpot(HWND hwnd, POINT client) {
  if (Sink* s = g_sink) s->ImeSpot(hwnd, client);
}

bool BeginMove(HWND hwnd, POINT start) {
  Sink* s = g_sink;
  return s && s->BeginMove(hwnd, start);
}

HWND EnabledPopup(HWND hwnd) {
  if (!hwnd || IsWindowEnabled(hwnd)) return hwnd;
  std::vector<HWND> order;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    order = win::ZOrder();
  }
  for (HWND h : order) {
    if (!IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
    for (HWND o = GetWindow(h, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
      if (o == hwnd) return h;
  }
  return hwnd;
}

bool DisplayMonitors(std::vector<Monitor>* out) {
  Sink* s = g_sink;
  return s && s->Monitors(out);
}

void ForegroundLeft() {
  HWND was;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    was = win::Foreground();
    win::Foreground() = nullptr;
  }
  // Another of our processes may have taken the machine's foreground meanwhile: only ours goes.
  if (was && windowdir::Foreground() == win::Handle32(was)) windowdir::SetForeground(0);
  if (GetActiveWindow()) SetActiveWindow(nullptr);
}

void EndSession() {
  g_sessionEnded = true;
  std::vector<std::shared_ptr<win::Window>> windows;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    for (HWND h : win::ZOrder())
      if (auto w = win::Find(h); w && !w->desktop && !w->parent) windows.push_back(w);
  }
  // Queued as sends from the system: each thread takes them in its next message call.
  for (const auto& w : windows) {
    const HWND hwnd = w->hwnd;
    win::RunOnWindowThread(
        w,
        [hwnd] {
          SendMessageW(hwnd, WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
          if (IsWindow(hwnd) && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) PostMessageW(hwnd, WM_CLOSE, 0, 0);
          return LRESULT{0};
        },
        true, nullptr);
  }
}

bool SessionEnded() { return g_sessionEnded; }

void PumpThread() {
  Sink* s = g_sink;
  if (!s || t_pumping) return;
  t_pumping = true;
  s->Pump();
  t_pumping = false;
}

}  // namespace qx::display
