// Message queues: posts, cross-thread sends, retrieval, waits and timers.
#include <windows.h>

#include <algorithm>
#include <map>

#include "qx/clock.h"
#include "qx/display.h"
#include "qx/keyboard.h"
#include "qx/ui.h"
#include "textout.h"
#include "wincore.h"

using qx::text::Fail;

namespace qx::win {

namespace {

constexpr size_t kMaxPosted = 10000;
constexpr UINT kMinTimer = 10;
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

std::map<DWORD, std::weak_ptr<Queue>>& Queues() {
  static auto* queues = new std::map<DWORD, std::weak_ptr<Queue>>;
  return *queues;
}

void DestroyThreadWindows(DWORD tid) {
  for (;;) {
    HWND victim = nullptr;
    {
      std::lock_guard<std::mutex> lock(sync::Lock());
      for (HWND h : AllWindows()) {
        auto w = Find(h);
        if (w && w->tid == tid && !w->destroying && !w->parent) {
          victim = h;
          break;
        }
      }
    }
    if (!victim) return;
    DestroyWindow(victim);
  }
}

// The calling thread's queue; at thread end its windows are destroyed and waiting senders freed.
class QueueHolder {
 public:
  QueueHolder() {
    sync::CurrentThread();  // so that the thread's wait state outlives this holder
    queue_ = std::make_shared<Queue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(sync::Lock());
    Queues()[queue_->tid] = queue_;
  }
  ~QueueHolder() {
    DestroyThreadWindows(queue_->tid);
    std::lock_guard<std::mutex> lock(sync::Lock());
    queue_->ended = true;
    for (auto& m : queue_->sent) m->Abort();
    for (auto& m : queue_->serving) m->Abort();
    queue_->sent.clear();
    queue_->posted.clear();
    queue_->timers.clear();
    Queues().erase(queue_->tid);
  }
  const std::shared_ptr<Queue>& Get() const { return queue_; }

 private:
  std::shared_ptr<Queue> queue_;
};

// Lock() held: the queue of the thread, null when it has none.
std::shared_ptr<Queue> QueueOf(DWORD tid) {
  auto it = Queues().find(tid);
  auto q = it == Queues().end() ? nullptr : it->second.lock();
  return q && !q->ended ? q : nullptr;
}

// Lock() held: the window's client area in client coordinates.
RECT ClientArea(const Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// Lock() held: the queue of the window's thread, null for a dead window.
std::shared_ptr<Queue> WindowQueue(HWND hwnd) {
  auto w = Find(hwnd);
  return w ? w->queue.lock() : nullptr;
}

// Lock() held: queues a posted message; `missing` is the error when there is no queue to take it.
BOOL Post(const std::shared_ptr<Queue>& q, DWORD missing, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!q || q->ended) return Fail(missing, FALSE);
  if (q->posted.size() >= kMaxPosted) return Fail(ERROR_NOT_ENOUGH_QUOTA, FALSE);
  q->posted.push_back(MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(clock::TickMs()), {}});
  q->Notify(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  return TRUE;
}

struct Filter {
  HWND hwnd;
  UINT min;
  UINT max;
  bool Matches(HWND h, UINT msg) const {
    if (msg == WM_QUIT) return true;  // a quit passes every filter
    if (min || max) {
      if (msg < min || msg > max) return false;
    }
    if (hwnd == kThreadOnly) return h == nullptr;
    return !hwnd || h == hwnd || IsChildOf(h, hwnd);
  }
};

// Serves every send waiting in the queue; true when one was served.
bool ServeSent(const std::shared_ptr<Queue>& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> m;
    {
      std::lock_guard<std::mutex> lock(sync::Lock());
      if (q->sent.empty()) return any;
      m = q->sent.front();
      q->sent.pop_front();
      if (m->aborted) continue;
      q->serving.push_back(m);
    }
    any = true;
    LRESULT r = m->job ? m->job() : CallProc(m->hwnd, m->msg, m->wParam, m->lParam);
    std::lock_guard<std::mutex> lock(sync::Lock());
    q->serving.erase(std::find(q->serving.begin(), q->serving.end(), m));
    if (!m->aborted) {
      m->result = r;
      m->done = true;
      m->WakeWaiters();
    }
  }
}

// Lock() held. Looks at the queue for a message of the filter.
bool Look(Queue& q, const Filter& f, bool remove, MSG* out) {
  const uint64_t now = clock::TickMs();
  q.changed = 0;
  q.lastLook = now;
  for (auto it = q.posted.begin(); it != q.posted.end();) {
    if (it->hwnd && !Find(it->hwnd)) {  // its window died meanwhile
      it = q.posted.erase(it);
      continue;
    }
    if (f.Matches(it->hwnd, it->message)) {
      *out = *it;
      if (remove) {
        q.posted.erase(it);
        qx::keyboard::Retrieved(*out);
      }
      return true;
    }
    ++it;
  }
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(now), {}};
    if (remove) q.quit = false;
    return true;
  }
  // A paint stays pending until the window validates itself (DefWindowProcW does).
  for (HWND h : q.paint) {
    if (f.Matches(h, WM_PAINT) && f.hwnd != kThreadOnly) {
      *out = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now), {}};
      return true;
    }
  }
  // The longest overdue first: a short timer that is always due again must not starve the others.
  Timer* next = nullptr;
  for (Timer& t : q.timers) {
    if (t.due > now || !f.Matches(t.hwnd, WM_TIMER) || (f.hwnd == kThreadOnly && t.hwnd)) continue;
    if (!next || t.due < next->due) next = &t;
  }
  if (!next) return false;
  *out = MSG{next->hwnd, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->proc), static_cast<DWORD>(now), {}};
  if (remove) next->due = now + next->period;
  return true;
}

// Validates a window filter: null, -1 and live windows are good.
bool GoodFilter(HWND hwnd) {
  if (!hwnd || hwnd == kThreadOnly) return true;
  std::lock_guard<std::mutex> lock(sync::Lock());
  return Find(hwnd) != nullptr;
}

// Waits on the queue (and the objects) for input of the mask; WAIT_TIMEOUT also when a timer
// may have become due. Lock() not held.
DWORD WaitQueue(const std::shared_ptr<Queue>& q, std::vector<std::shared_ptr<sync::Waitable>> objects, DWORD mask,
                bool onlyNew, DWORD ms, bool alertable) {
  DWORD untilTimer;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    q->waitMask = mask;
    q->waitNew = onlyNew;
    untilTimer = (mask & QS_TIMER) ? q->UntilNextTimer() : INFINITE;
  }
  objects.push_back(q);
  DWORD wait = std::min(ms, untilTimer);
  return sync::WaitAny(objects, wait, alertable);
}

// Puts the send in the queue of the window's thread; null when the window or that thread is gone.
std::shared_ptr<Queue> Deliver(const std::shared_ptr<Window>& w, const std::shared_ptr<SentMessage>& m) {
  std::lock_guard<std::mutex> lock(sync::Lock());
  auto target = w->queue.lock();
  if (!target || target->ended || !Find(w->hwnd)) return nullptr;
  target->sent.push_back(m);
  target->Notify(QS_SENDMESSAGE);
  return target;
}

// Waits for the answer to a delivered send, serving incoming sends meanwhile unless `block`;
// false with the error set when the send was given up.
bool AwaitAnswer(Queue* target, const std::shared_ptr<SentMessage>& m, bool block, UINT timeout, LRESULT* result) {
  auto self = MyQueue();
  const uint64_t start = clock::TickMs();
  for (;;) {
    if (!block) ServeSent(self);
    DWORD left = INFINITE;
    {
      std::lock_guard<std::mutex> lock(sync::Lock());
      if (m->done) {
        if (result) *result = m->result;
        return true;
      }
      if (m->aborted) return Fail(ERROR_INVALID_WINDOW_HANDLE, false);
      if (timeout != INFINITE) {
        const uint64_t gone = clock::TickMs() - start;
        if (gone >= timeout) {
          // Given up: the receiver drops it, or finishes it for nobody.
          if (target) {
            auto it = std::find(target->sent.begin(), target->sent.end(), m);
            if (it != target->sent.end()) target->sent.erase(it);
          }
          m->aborted = true;
          return Fail(ERROR_TIMEOUT, false);
        }
        left = static_cast<DWORD>(timeout - gone);
      }
    }
    if (block)
      sync::WaitAny({m}, left, false);
    else
      WaitQueue(self, {m}, QS_SENDMESSAGE, false, left, false);
  }
}

bool ThreadOfOtherProcess(DWORD tid) { return windowdir::ThreadOwnsWindow(tid, GetCurrentProcessId()); }

UINT_PTR g_nextThreadTimer = 0x7FFF;  // Lock()

}  // namespace

DWORD Queue::Bits(bool onlyNew) const {
  DWORD bits = 0;
  if (!sent.empty()) bits |= QS_SENDMESSAGE;
  if (!posted.empty() || quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (!paint.empty()) bits |= QS_PAINT;
  if (displayEvents) bits |= QS_INPUT;
  const uint64_t now = clock::TickMs();
  for (const Timer& t : timers)
    if (t.due <= now && (!onlyNew || t.due > lastLook)) bits |= QS_TIMER;
  // A waiting send is never old: one that came between a serving and a look still wakes the wait.
  if (onlyNew) bits &= changed | QS_TIMER | QS_SENDMESSAGE;
  return bits;
}

DWORD Queue::UntilNextTimer() const {
  const uint64_t now = clock::TickMs();
  uint64_t next = UINT64_MAX;
  for (const Timer& t : timers)
    if (t.due > now) next = std::min(next, t.due);
  return next == UINT64_MAX ? INFINITE : static_cast<DWORD>(std::min<uint64_t>(next - now, INFINITE - 1));
}

std::shared_ptr<Queue> MyQueue() {
  thread_local QueueHolder holder;
  return holder.Get();
}

bool RunOnWindowThread(const std::shared_ptr<Window>& w, std::function<LRESULT()> job, bool async, LRESULT* result) {
  auto m = std::make_shared<SentMessage>();
  m->hwnd = w->hwnd;
  m->job = std::move(job);
  auto target = Deliver(w, m);
  if (!target) return false;
  return async || AwaitAnswer(target.get(), m, false, INFINITE, result);
}

bool AwaitRemote(const std::shared_ptr<SentMessage>& m, bool block, UINT timeout, LRESULT* result) {
  MyQueue();
  return AwaitAnswer(nullptr, m, block, timeout, result);
}

}  // namespace qx::win

using namespace qx::win;

void qx::display::Wake(DWORD tid) {
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  auto q = QueueOf(tid);
  if (!q) return;
  q->displayEvents = true;
  q->Notify(QS_INPUT);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &r);
  return static_cast<LRESULT>(r);
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult) {
  if (lpdwResult) *lpdwResult = 0;
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(qx::sync::Lock());
    w = Find(hWnd);
  }
  LRESULT r = 0;
  if (!w) {
    auto row = ForeignOwner(hWnd);
    if (!row) return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
    if (uint32_t e = RemoteSend(*row, Msg, wParam, lParam, fuFlags, uTimeout, &r)) return Fail(e, LRESULT{0});
    if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
    return 1;
  }
  MyQueue();
  if (w->tid == GetCurrentThreadId()) {
    r = CallProc(hWnd, Msg, wParam, lParam);
  } else {
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hWnd, m->msg = Msg, m->wParam = wParam, m->lParam = lParam;
    auto target = Deliver(w, m);
    if (!target) return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
    if (!AwaitAnswer(target.get(), m, (fuFlags & SMTO_BLOCK) != 0, uTimeout, &r)) return 0;
  }
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (auto row = ForeignOwner(hWnd)) {
    const uint32_t e = RemotePost(*row, Msg, wParam, lParam);
    return e ? Fail(e, FALSE) : TRUE;
  }
  std::shared_ptr<Queue> q = hWnd ? nullptr : MyQueue();
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (hWnd) q = WindowQueue(hWnd);
  return Post(q, ERROR_INVALID_WINDOW_HANDLE, hWnd, Msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  MyQueue();  // a message call gives the caller its queue
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  return Post(QueueOf(idThread), ERROR_INVALID_THREAD_ID, nullptr, Msg, wParam, lParam);
}

VOID PostQuitMessage(int nExitCode) {
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  q->quit = true;
  q->quitCode = nExitCode;
  q->Notify(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  auto q = MyQueue();
  if (!GoodFilter(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  qx::display::PumpThread();
  ServeSent(q);
  MSG m{};
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (!Look(*q, Filter{hWnd, wMsgFilterMin, wMsgFilterMax}, (wRemoveMsg & PM_REMOVE) != 0, &m)) return FALSE;
  if (lpMsg) *lpMsg = m;
  return TRUE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  auto q = MyQueue();
  if (!GoodFilter(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
  const Filter f{hWnd, wMsgFilterMin, wMsgFilterMax};
  for (;;) {
    qx::display::PumpThread();
    ServeSent(q);
    MSG m{};
    {
      std::lock_guard<std::mutex> lock(qx::sync::Lock());
      if (Look(*q, f, true, &m)) {
        if (lpMsg) *lpMsg = m;
        return m.message == WM_QUIT ? FALSE : TRUE;
      }
    }
    WaitQueue(q, {}, QS_ALLINPUT, true, INFINITE, false);
  }
}

BOOL WaitMessage() {
  auto q = MyQueue();
  for (;;) {
    qx::display::PumpThread();
    if (ServeSent(q)) return TRUE;
    {
      std::lock_guard<std::mutex> lock(qx::sync::Lock());
      if (q->Bits(true) & QS_ALLINPUT) return TRUE;
    }
    WaitQueue(q, {}, QS_ALLINPUT, true, INFINITE, false);
  }
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags) {
  if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles) || (dwFlags & MWMO_WAITALL))
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<qx::sync::Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto o = qx::handles::Get<qx::sync::Waitable>(pHandles[i]);
    if (!o && pHandles[i] == GetCurrentThread()) o = qx::sync::CurrentThread();
    if (!o) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    objects.push_back(std::move(o));
  }
  auto q = MyQueue();
  const bool onlyNew = !(dwFlags & MWMO_INPUTAVAILABLE);
  const uint64_t start = qx::clock::TickMs();
  for (;;) {
    DWORD left = INFINITE;
    if (dwMilliseconds != INFINITE) {
      const uint64_t gone = qx::clock::TickMs() - start;
      left = gone >= dwMilliseconds ? 0 : static_cast<DWORD>(dwMilliseconds - gone);
    }
    qx::display::PumpThread();
    DWORD r = WaitQueue(q, objects, dwWakeMask, onlyNew, left, (dwFlags & MWMO_ALERTABLE) != 0);
    if (r != WAIT_TIMEOUT || left == 0) return r;
  }
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)) return FALSE;
  wchar_t ch = 0;
  if (!qx::keyboard::LookedUp(*lpMsg, &ch))
    ch = qx::keyboard::CharOf(static_cast<UINT>(lpMsg->wParam), qx::keyboard::IsDown(VK_SHIFT),
                              qx::keyboard::IsDown(VK_CONTROL));
  if (!ch) return FALSE;
  const UINT msg = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  auto q = MyQueue();
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  // The character comes next, before anything posted meanwhile.
  q->posted.push_front(MSG{lpMsg->hwnd, msg, static_cast<WPARAM>(ch), lpMsg->lParam, lpMsg->time, lpMsg->pt});
  q->Notify(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam,
                                               static_cast<DWORD>(qx::clock::TickMs()));
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  {
    std::lock_guard<std::mutex> lock(qx::sync::Lock());
    if (!Find(lpMsg->hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
  }
  return CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  auto w = Find(hWnd);
  auto q = w ? w->queue.lock() : nullptr;
  if (!q) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!lpRect) {
    w->update.AddAll();
  } else {
    // Only what lies in the client area: a rectangle outside it asks for no paint.
    const RECT client = ClientArea(*w);
    w->update.Add(RECT{std::max(lpRect->left, client.left), std::max(lpRect->top, client.top),
                       std::min(lpRect->right, client.right), std::min(lpRect->bottom, client.bottom)});
  }
  if (w->update.Empty()) return TRUE;
  if (std::find(q->paint.begin(), q->paint.end(), hWnd) == q->paint.end()) q->paint.push_back(hWnd);
  q->Notify(QS_PAINT);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  auto w = Find(hWnd);
  auto q = w ? w->queue.lock() : nullptr;
  if (!q) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (lpRect)
    w->update.Subtract(*lpRect, ClientArea(*w));
  else
    w->update.Clear();
  if (w->update.Empty()) q->paint.erase(std::remove(q->paint.begin(), q->paint.end(), hWnd), q->paint.end());
  return TRUE;
}

std::vector<RECT> qx::ui::TakeUpdateRegion(HWND hwnd) {
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  auto w = Find(hwnd);
  auto q = w ? w->queue.lock() : nullptr;
  if (!q) return {};
  std::vector<RECT> rects = w->update.Rects(ClientArea(*w));
  w->update.Clear();
  q->paint.erase(std::remove(q->paint.begin(), q->paint.end(), hwnd), q->paint.end());
  return rects;
}

BOOL UpdateWindow(HWND hWnd) {
  bool pending;
  {
    std::lock_guard<std::mutex> lock(qx::sync::Lock());
    auto q = WindowQueue(hWnd);
    if (!q) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    pending = std::find(q->paint.begin(), q->paint.end(), hWnd) != q->paint.end();
  }
  if (pending) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  std::shared_ptr<Queue> q = hWnd ? nullptr : MyQueue();
  const UINT period = std::clamp<UINT>(uElapse, kMinTimer, 0x7FFFFFFF);
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (hWnd && !(q = WindowQueue(hWnd))) return Fail(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR{0});
  const uint64_t due = qx::clock::TickMs() + period;
  UINT_PTR id = nIDEvent;
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent); });
  if (it != q->timers.end()) {
    *it = Timer{hWnd, id, period, lpTimerFunc, due};
  } else {
    if (!hWnd) id = ++g_nextThreadTimer;
    q->timers.push_back(Timer{hWnd, id, period, lpTimerFunc, due});
  }
  q->WakeWaiters();  // a waiting GetMessageW re-reads its time-out
  return hWnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::shared_ptr<Queue> q = hWnd ? nullptr : MyQueue();
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (hWnd && !(q = WindowQueue(hWnd))) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  if (it == q->timers.end()) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  q->timers.erase(it);
  return TRUE;
}

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL) {
  if (ThreadOfOtherProcess(idAttach) || ThreadOfOtherProcess(idAttachTo)) return TRUE;  // nothing to share
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (idAttach == idAttachTo || !QueueOf(idAttach) || !QueueOf(idAttachTo)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}
