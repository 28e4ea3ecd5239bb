// The window manager's records: windows, per-thread queues, sent messages. Everything here is
// guarded by qx::sync::Lock(), the lock of the waitable objects, so that a thread can wait on its
// queue and on kernel objects at once; no window procedure is ever called with it held.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/handles.h"
#include "qx/sync.h"
#include "qx/windowdir.h"
#include "updateregion.h"

namespace qx::win {

// A message sent from another thread, or work another thread must do on the window's thread
// (SetWindowPos on a foreign window). Signalled once answered or given up.
struct SentMessage : sync::Waitable {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<LRESULT()> job;  // instead of a message when set
  LRESULT result = 0;
  bool done = false;
  bool aborted = false;  // the window or the receiving thread is gone
  bool Signalled() const override { return done || aborted; }
  // Lock() held: gives the send up so that its sender goes on.
  void Abort() {
    if (done || aborted) return;
    aborted = true;
    WakeWaiters();
  }
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  TIMERPROC proc;
  uint64_t due;  // clock tick at which it is next due
};

class Queue : public sync::Waitable {
 public:
  explicit Queue(DWORD tid) : tid(tid) {}
  // What a wait on the queue asks for: input of waitMask, new since the last look or present.
  bool Signalled() const override { return (Bits(waitNew) & waitMask) != 0; }
  // QS_ bits of the input present (or only of input that arrived since the last look).
  DWORD Bits(bool onlyNew) const;
  // Input arrived: remember it as new and wake the waiting thread.
  void Notify(DWORD bits) {
    changed |= bits;
    WakeWaiters();
  }
  // Milliseconds until the next timer not yet due becomes due; INFINITE without one.
  DWORD UntilNextTimer() const;

  const DWORD tid;
  bool ended = false;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<std::shared_ptr<SentMessage>> serving;  // taken from sent, being handled
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::vector<HWND> paint;  // windows with a pending WM_PAINT
  DWORD changed = 0;        // QS_ bits of input that arrived since the last look
  uint64_t lastLook = 0;    // tick of the last look (timers due after it are new)
  DWORD waitMask = 0;
  bool waitNew = false;
  HWND focus = nullptr;
  HWND active = nullptr;
  bool displayEvents = false;  // the display has events for this thread (qx/display.h)
};

struct Window : handles::Object {
  bool ClosableByCloseHandle() const override { return false; }
  HWND hwnd = nullptr;
  std::wstring className;
  std::weak_ptr<Queue> queue;
  DWORD tid = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::wstring text;
  RECT rect{};         // screen coordinates
  RECT restoreRect{};  // before maximising
  std::vector<unsigned char> extra;
  bool destroying = false;
  bool desktop = false;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  UpdateRegion update;  // non-empty exactly while the window is in its queue's paint list
};

// Lock() held for all below unless said otherwise.
std::shared_ptr<Window> Find(HWND hwnd);
// Whether child is a child window of parent, at any depth.
bool IsChildOf(HWND child, HWND parent);
// Lock() not held: the calling thread's queue, made on first use.
std::shared_ptr<Queue> MyQueue();
// Lock() not held: calls the window's procedure on the calling thread (0 for a dead window).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Lock() not held: runs job on the window's thread; waits for it unless async.
bool RunOnWindowThread(const std::shared_ptr<Window>& w, std::function<LRESULT()> job, bool async, LRESULT* result);
// Top-level windows, top of the z-order first.
std::vector<HWND>& ZOrder();
// Every live window in creation order.
std::vector<HWND>& AllWindows();
// Puts topmost windows first and each owned window above its owner.
void NormalizeZOrder();
HWND& Foreground();
// The bounds of all monitors.
RECT VirtualScreen();
// Lock() not held: the default handling of hit tests, cursors, mouse activation and non-client
// presses (0 for other messages).
LRESULT DefMouseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Lock() not held: SC_MOVE / SC_SIZE: the window follows the cursor until the left button is up.
void BeginMoveSize(HWND hwnd, WPARAM command);
// Lock() not held: where a maximised window goes, as its WM_GETMINMAXINFO answers.
RECT MaximizedRect(HWND hwnd);

// Lock() not held: waits for a send to another process's window (signalled by its reader),
// serving the thread's incoming sends meanwhile unless `block`; false with 1460 or 1400 set.
bool AwaitRemote(const std::shared_ptr<SentMessage>& m, bool block, UINT timeout, LRESULT* result);

// Windows of other processes, through their owners' ports (winremote.cpp). Lock() is never held.
// A window's 32-bit handle value, as the directory keeps it.
uint32_t Handle32(HWND hwnd);
// The directory row of a live window of another process, if the handle names one.
std::optional<windowdir::Row> Foreign(HWND hwnd);
// As Foreign, kept from an earlier call until the owner says the window is gone or the owner
// ends: for posts and sends, whose owner answers for the window anyway.
std::optional<windowdir::Row> ForeignOwner(HWND hwnd);
// Serves this process's port for the current machine (from its first window on).
void ServePort();
// What an owner answers: an error (0: none), the result and, for a read, the window's fields.
struct RemoteReply {
  uint32_t error = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uint32_t parent = 0;
  int64_t result = 0;
  RECT rect{};
  uint32_t visible = 0;
  uint32_t id = 0;  // of the request answered
};
enum class RemoteJobKind { kShow, kSetPos, kActivate, kDeactivate };
// Each answers 0 or a Windows error (1400 when the owner or its window is gone).
uint32_t RemotePost(const windowdir::Row& row, UINT msg, WPARAM wParam, LPARAM lParam);
uint32_t RemoteSend(const windowdir::Row& row, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                    LRESULT* result);
uint32_t RemoteJob(const windowdir::Row& row, RemoteJobKind kind, const WINDOWPOS& pos, int show, LRESULT* result);
uint32_t RemoteRead(const windowdir::Row& row, RemoteReply* reply);

}  // namespace qx::win
