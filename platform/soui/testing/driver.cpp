// The test driver over the headless back end.
#include "SDriver.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "qx/clock.h"
#include "qx/display.h"
#include "qx/soui.h"
#include "qx/ui.h"
#include "SItemPanel.h"

namespace SOUI::testing {

namespace {

std::deque<std::function<void()>>& Steps() {
  static std::deque<std::function<void()>> steps;
  return steps;
}
bool g_carrierPosted = false;
int g_deferred = 0;  // carrier runs put off in a row while the queue was busy
// A queue that never goes idle (a window that never validates) must not hold the steps forever.
constexpr int kMaxDeferred = 1000;
struct RunningLoop {
  HWND hwnd;
  std::wstring layout;
  int serial;  // how many modal loops had started before it, plus one
};
int g_modalSerial = 0;
std::vector<RunningLoop> g_modals;  // modal loops that run, innermost last (as seen starting)
// What runs once a loop has ended, by its window.
std::vector<std::pair<HWND, std::function<void()>>> g_onEnd;
std::vector<int> g_stepDepths;  // the modal depth at which each running step started

void CALLBACK StepProc(HWND, UINT, UINT_PTR, DWORD);
void OnModalLoop(HWND hwnd, const std::wstring& layout, bool started);

// The thread's loop was asked to end (the quit is seen after the posted messages).
bool QuitAsked() {
  MSG quit;
  return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// A step may run unless another step is running in the same loop: one that pumps (Advance,
// WaitFor) must not run the next ones inside itself, one that opens a modal dialog must.
bool StepMayRun() { return g_stepDepths.empty() || static_cast<int>(g_modals.size()) > g_stepDepths.back(); }

// The step carrier: a WM_TIMER with a procedure, so that any loop's DispatchMessageW runs it.
void PostCarrier() {
  internal::ModalObserver() = OnModalLoop;
  if (g_carrierPosted || Steps().empty() || !StepMayRun()) return;
  g_carrierPosted = true;
  PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 0, reinterpret_cast<LPARAM>(&StepProc));
}

void CALLBACK StepProc(HWND, UINT, UINT_PTR, DWORD) {
  g_carrierPosted = false;
  // Not now: the running step's end or the next modal loop posts the carrier again.
  if (Steps().empty() || !StepMayRun()) return;
  // The loop's end was asked for: nothing runs after it.
  if (QuitAsked()) return;
  // A step runs at idle: after the input, posts and paints that came before it.
  if (qx::ui::QueueBusy() && ++g_deferred < kMaxDeferred) {
    PostCarrier();
    return;
  }
  g_deferred = 0;
  std::function<void()> step = std::move(Steps().front());
  Steps().pop_front();
  g_stepDepths.push_back(static_cast<int>(g_modals.size()));
  step();
  g_stepDepths.pop_back();
  PostCarrier();
}

struct ModalWait {
  std::wstring layoutOrTitle;
  std::vector<std::function<void()>> steps;
  std::function<void()> ended;
  std::function<void()> started;
};
std::deque<ModalWait>& ModalWaits() {
  static std::deque<ModalWait> waits;
  return waits;
}

std::wstring TitleOf(HWND hwnd) {
  wchar_t title[256] = {};
  GetWindowTextW(hwnd, title, 256);
  return title;
}

void LoopEnded(HWND hwnd) {
  if (!g_modals.empty()) g_modals.pop_back();
  auto it = std::find_if(g_onEnd.begin(), g_onEnd.end(), [&](const auto& e) { return e.first == hwnd; });
  if (it == g_onEnd.end()) return;
  std::function<void()> ended = std::move(it->second);
  g_onEnd.erase(it);
  ended();
}

void OnModalLoop(HWND hwnd, const std::wstring& layout, bool started) {
  if (!started) return LoopEnded(hwnd);
  g_modals.push_back(RunningLoop{hwnd, layout, ++g_modalSerial});
  const std::wstring title = TitleOf(hwnd);
  auto& waits = ModalWaits();
  auto it = std::find_if(waits.begin(), waits.end(),
                         [&](const ModalWait& w) { return w.layoutOrTitle == layout || w.layoutOrTitle == title; });
  if (it != waits.end()) {
    std::vector<std::function<void()>> steps = std::move(it->steps);
    std::function<void()> started = std::move(it->started);
    if (it->ended) g_onEnd.emplace_back(hwnd, std::move(it->ended));
    waits.erase(it);
    if (started) started();
    // Ahead of the steps still waiting outside: they run once the dialog is gone.
    Steps().insert(Steps().begin(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
  }
  PostCarrier();
}

// The innermost modal dialog's loop, with its filters, else the application's.
SMessageLoop* CurrentLoop() {
  SHostWnd* modal = g_modals.empty() ? nullptr : internal::HostFromHwnd(g_modals.back().hwnd);
  return modal ? modal->GetMsgLoop() : GetAppMsgLoop();
}

}  // namespace

SHostWnd* HostOf(SWindow* swnd) { return swnd ? dynamic_cast<SHostWnd*>(swnd->GetRoot()) : nullptr; }

namespace {

// The shown widget's rectangle on its host's client area, through the list items that hold it
// (a panel lays its tree out at (0, 0) and draws it at its rectangle in the list); false when it,
// an item holding it or its host is hidden, or an item shows only part of it.
bool Placed(SWindow* w, SHostWnd** host, RECT* rc) {
  if (!w || !w->IsVisible(TRUE)) return false;
  *rc = w->GetWindowRect();
  for (SWindow* root = w->GetRoot(); root; root = w->GetRoot()) {
    if ((*host = dynamic_cast<SHostWnd*>(root))) return IsWindowVisible((*host)->m_hWnd) != FALSE;
    auto* item = dynamic_cast<SItemPanel*>(root);
    SWindow* frame = item ? item->GetFrame() : nullptr;
    if (!frame || !frame->IsVisible(TRUE)) return false;
    const RECT at = item->GetItemRect();
    RECT list{};
    frame->GetClientRect(&list);
    *rc = RECT{rc->left + at.left, rc->top + at.top, rc->right + at.left, rc->bottom + at.top};
    if (rc->left < list.left || rc->top < list.top || rc->right > list.right || rc->bottom > list.bottom) return false;
    w = frame;
  }
  return false;
}

}  // namespace

SWindow* Find(const SStringW& name) {
  // The active host, the running dialogs innermost first, the shown hosts, then the rest, the
  // newest first in each: under a window manager none of ours may be active (the manager gave
  // the keyboard elsewhere), and a hidden host may hold the same names.
  std::vector<SHostWnd*> order(SHostWnd::Hosts().rbegin(), SHostWnd::Hosts().rend());
  const HWND active = GetActiveWindow();
  auto rank = [&](SHostWnd* h) {
    if (h->m_hWnd && h->m_hWnd == active) return 0;
    for (auto it = g_modals.rbegin(); it != g_modals.rend(); ++it)
      if (it->hwnd == h->m_hWnd) return 1 + static_cast<int>(it - g_modals.rbegin());
    return IsWindowVisible(h->m_hWnd) ? 1 + static_cast<int>(g_modals.size()) : 2 + static_cast<int>(g_modals.size());
  };
  std::stable_sort(order.begin(), order.end(), [&](SHostWnd* a, SHostWnd* b) { return rank(a) < rank(b); });
  for (SHostWnd* h : order) {
    if (!h->m_hWnd) continue;
    if (SWindow* w = h->FindChildByName(name)) return w;
  }
  return nullptr;
}

bool Click(const SStringW& name) { return Click(Find(name)); }

bool Click(SWindow* w) {
  SHostWnd* host = nullptr;
  RECT rc{};
  if (!Placed(w, &host, &rc)) return false;
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(host->m_hWnd, &pt);
  // On the display when the host is shown there, once it shows at the point (a window manager
  // may map a new one late, or under others); headless otherwise.
  if (!qx::soui::XWindowOf(host->m_hWnd) || !qx::soui::AwaitOnTop(host->m_hWnd, pt) || !qx::soui::XClick(pt))
    qx::soui::Click(pt);
  return true;
}

bool Hover(SWindow* w) {
  SHostWnd* host = nullptr;
  RECT rc{};
  if (!Placed(w, &host, &rc)) return false;
  POINT outside{rc.left - 1, rc.top - 1}, pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(host->m_hWnd, &outside);
  ClientToScreen(host->m_hWnd, &pt);
  // From just outside: the widget sees the mouse arrive even when it rested there before.
  for (POINT at : {outside, pt})
    if (!qx::soui::XWindowOf(host->m_hWnd) || !qx::soui::XMove(at)) qx::soui::MoveTo(at);
  return true;
}

void PumpUntilIdle() {
  // A queue that never empties (animations repainting slower than their timers, as under a
  // sanitizer on a fast clock) still hands back now and then, so that waits look at their state.
  const auto giveBack = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  MSG msg{};
  while (std::chrono::steady_clock::now() < giveBack && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    CurrentLoop()->HandleMessage(&msg);
  }
}

// The next clock step: to the thread's next timer, or 1 ms while other threads wait on the clock
// (their deadlines are not known here).
UINT NextStep(UINT left) {
  DWORD next = qx::ui::UntilNextTimer();
  if (next == 0 || qx::clock::Waiters() > 0) next = 1;
  return static_cast<UINT>(std::min<DWORD>(next, left));
}

void Advance(UINT ms) {
  PumpUntilIdle();
  for (UINT left = ms; left > 0;) {
    UINT step = NextStep(left);
    qx::clock::Advance(step);
    left -= step;
    PumpUntilIdle();
  }
}

namespace {

struct Waiting {
  std::function<bool()> pred;
  UINT ms;
  bool manual;
  uint64_t start;
  std::chrono::steady_clock::time_point realStart;
};

Waiting StartWaiting(std::function<bool()> pred, UINT ms) {
  return Waiting{std::move(pred), ms, qx::clock::CurrentMode() == qx::clock::Mode::Manual, qx::clock::TickMs(),
                 std::chrono::steady_clock::now()};
}

// One turn of a wait, once what was queued has run: true when pred holds, false when the time is
// up, nothing while the wait goes on (having slept or moved the clock to what is due next).
std::optional<bool> WaitTurn(const Waiting& w) {
  if (w.pred()) return true;
  // The session ended and the program is closing: the wait holds it no longer.
  if (qx::display::SessionEnded() && QuitAsked()) return false;
  const uint64_t passed = qx::clock::TickMs() - w.start;
  if (passed >= w.ms) {
    // A held clock reaches the end in a few real milliseconds and a scaled one early; workers, which
    // run in real time, get as long in real time before the wait fails (a loaded machine runs them
    // late, and the timers it fires late are fewer on a scaled clock).
    if (std::chrono::steady_clock::now() - w.realStart >= std::chrono::milliseconds(w.ms)) return false;
    if (w.manual)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, qx::ui::UntilNextTimer()), QS_ALLINPUT);
    return std::nullopt;
  }
  const UINT left = static_cast<UINT>(w.ms - passed);
  if (!w.manual) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(left, qx::ui::UntilNextTimer()), QS_ALLINPUT);
    return std::nullopt;
  }
  // Workers run in real time while the clock stands: give them a moment before each step.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (qx::ui::QueueBusy()) return std::nullopt;
  qx::clock::Advance(qx::ui::UntilNextTimer() == INFINITE ? 1 : NextStep(left));
  return std::nullopt;
}

// The rest of a wait, as a step of its own: one turn, then back to the loop that runs it.
struct WaitSlice {
  std::shared_ptr<Waiting> wait;
  std::function<void(bool)> done;
  void operator()() const {
    PumpUntilIdle();
    if (std::optional<bool> r = WaitTurn(*wait)) return done(*r);
    Steps().push_front(*this);
  }
};

}  // namespace

bool WaitFor(const std::function<bool()>& pred, UINT ms) {
  const Waiting w = StartWaiting(pred, ms);
  for (;;) {
    PumpUntilIdle();
    if (std::optional<bool> r = WaitTurn(w)) return *r;
  }
}

void WaitStep(std::function<bool()> pred, UINT ms, std::function<void(bool)> done) {
  if (g_modals.empty()) return done(WaitFor(pred, ms));
  // Inside a modal loop the wait must not hold that loop: a dialog ended meanwhile (its worker
  // done) could not close, nor the next one open. It goes on in turns, each a step of its own at
  // the head of the queue, and the loop runs between them; the steps after it still wait.
  WaitSlice{std::make_shared<Waiting>(StartWaiting(std::move(pred), ms)), std::move(done)}();
}

void RunSteps(std::vector<std::function<void()>> steps) {
  for (auto& s : steps) Steps().push_back(std::move(s));
  PostCarrier();
}

bool StepsPending() { return !Steps().empty() || !ModalWaits().empty(); }

void ClearSteps() {
  Steps().clear();
  ModalWaits().clear();
}

void OnModal(const SStringW& layoutOrTitle, std::vector<std::function<void()>> steps, std::function<void()> ended,
             std::function<void()> started) {
  ModalWaits().push_back(ModalWait{layoutOrTitle, std::move(steps), std::move(ended), std::move(started)});
  internal::ModalObserver() = OnModalLoop;
}

bool DropModalWait(const SStringW& layoutOrTitle) {
  auto& waits = ModalWaits();
  auto it =
      std::find_if(waits.begin(), waits.end(), [&](const ModalWait& w) { return w.layoutOrTitle == layoutOrTitle; });
  if (it == waits.end()) return false;
  waits.erase(it);
  return true;
}

HWND RunningModal(const SStringW& layoutOrTitle) {
  for (auto it = g_modals.rbegin(); it != g_modals.rend(); ++it)
    if (it->layout == layoutOrTitle || TitleOf(it->hwnd) == layoutOrTitle) return it->hwnd;
  return nullptr;
}

int ModalSerial() {
  internal::ModalObserver() = OnModalLoop;
  return g_modalSerial;
}

HWND ModalStartedAfter(int serial) {
  for (auto it = g_modals.rbegin(); it != g_modals.rend(); ++it)
    if (it->serial > serial) return it->hwnd;
  return nullptr;
}

void OnModalEnd(HWND hwnd, std::function<void()> ended) {
  internal::ModalObserver() = OnModalLoop;
  g_onEnd.emplace_back(hwnd, std::move(ended));
}

SHostWnd* CurrentHost() {
  for (auto it = g_modals.rbegin(); it != g_modals.rend(); ++it)
    if (SHostWnd* h = internal::HostFromHwnd(it->hwnd)) return h;
  if (SHostWnd* h = internal::HostFromHwnd(GetActiveWindow())) return h;
  const auto& hosts = SHostWnd::Hosts();
  for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
    if ((*it)->m_hWnd && IsWindowVisible((*it)->m_hWnd)) return *it;
  return nullptr;
}

void AnswerMessageBox(int id) { qx::ui::QueueMessageBoxAnswer(id); }

std::vector<std::pair<std::wstring, int>>& Events() {
  static std::vector<std::pair<std::wstring, int>> events;
  return events;
}

void RecordEvents(bool on) {
  if (!on) {
    internal::EventObserver() = nullptr;
    return;
  }
  internal::EventObserver() = [](EventArgs* e) { Events().emplace_back(e->nameFrom ? e->nameFrom : L"", e->GetID()); };
}

bool Shot(HWND hwnd, const std::string& hostPng, SIZE* size) {
  UpdateWindow(hwnd);
  return qx::soui::SavePng(hwnd, hostPng, size);
}

uint32_t Pixel(HWND hwnd, int x, int y) {
  UpdateWindow(hwnd);
  return qx::soui::Pixel(hwnd, x, y);
}

}  // namespace SOUI::testing
