// The layer's side of a real display (qx/display.h): the installed back end hears of window
// changes and reads its events inside the message calls.
#include <windows.h>

#include <atomic>

#include "qx/display.h"
#include "qx/windowdir.h"
#include "wincore.h"

namespace qx::display {

namespace {
std::atomic<Sink*> g_sink{nullptr};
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

void PumpThread() {
  Sink* s = g_sink;
  if (!s || t_pumping) return;
  t_pumping = true;
  s->Pump();
  t_pumping = false;
}

}  // namespace qx::display
