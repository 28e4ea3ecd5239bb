// The hook pipe: a process that owns a window serves "\\.\pipe\<pid>_hookpipe" (CHookPassive),
// binding its windows for the clients and forwarding every message of them as a 36-byte record;
// a process that follows a window of another process connects to it (CHookActive) and hands the
// forwarded messages to its handlers. HOOKSPACE::CMessageLoop pumps the UI thread while the client
// closes, so that what its reader handed to the UI thread still runs.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// (window, message, wParam, lParam) -> result; may be empty.
using HookHandler = std::function<int64_t(HWND, uint32_t, uint64_t, int64_t)>;

#pragma pack(push, 1)
// One record, the same both ways: type 0 a hook request or its reply, 1 a forwarded message,
// 2 an unhook request or its reply.
struct HookMessage {
  int32_t type = 0;
  int32_t result = 0;  // a hook reply's bind result: 0, or -1
  uint64_t window = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};
#pragma pack(pop)
static_assert(sizeof(HookMessage) == 36, "the hook pipe's records are 36 bytes");

// The hook pipe's name for a process.
std::wstring HookPipeName(DWORD pid);

// Writes the whole record, waiting up to `timeout` ms (the write is cancelled past it).
bool OverlappedWrite(HANDLE pipe, const HookMessage& record, DWORD timeout);

class CHookWndBinder;

class CHookActive {
 public:
  CHookActive();
  virtual ~CHookActive();
  CHookActive(const CHookActive&) = delete;
  CHookActive& operator=(const CHookActive&) = delete;

  // Starts the reader, which opens the pipe (trying every 200 ms, 25 times); whether it opened.
  virtual bool Connect(HWND window, const std::wstring& pipeName);
  // Unhooks every followed window, ends the reader (pumping this thread meanwhile) and joins it.
  virtual void Close();
  // Sends the record: a hook request stores the handler pair for its window and waits for its
  // reply (serving sends to this thread meanwhile); an unhook request drops the pair. True when
  // written and, for a hook request, bound.
  bool Send(const HookMessage& record, HookHandler before, HookHandler after);
  bool IsConnected() const;

 private:
  struct Impl;
  void ReaderLoop(std::wstring pipeName, HWND window);
  std::unique_ptr<Impl> impl_;
};

class CHookPassive {
 public:
  CHookPassive();
  virtual ~CHookPassive();
  CHookPassive(const CHookPassive&) = delete;
  CHookPassive& operator=(const CHookPassive&) = delete;

  // Serves the pipe: false for a null name or when it runs already.
  virtual bool Start(const wchar_t* pipeName);
  // Sends what is queued, then ends every thread.
  virtual void Stop();
  void SetOwner(CHookWndBinder* owner);

 private:
  struct Impl;
  static HANDLE NewInstance(const std::wstring& pipeName);
  void ListenLoop(std::wstring pipeName, HANDLE first);
  void ConnectionLoop(HANDLE pipe);
  void WriterLoop();
  // Ends the pipe's subscription to the window; the last subscriber's release unbinds it.
  int ReleaseSubscription(HWND window, HANDLE pipe);
  int Bind(HWND window, HANDLE pipe);
  std::shared_ptr<Impl> impl_;
};

namespace HOOKSPACE {

class CMessageFilter {
 public:
  virtual bool PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CIdleHandler {
 public:
  virtual bool OnIdle() = 0;

 protected:
  ~CIdleHandler() = default;
};

// A message loop of the thread that makes it.
class CMessageLoop {
 public:
  CMessageLoop();
  virtual ~CMessageLoop() = default;
  virtual bool FilterMessage(MSG* msg);
  virtual int RunIdle(int count);
  // Pumps until WM_QUIT or Quit; the wParam of the last message.
  virtual int Run();
  virtual bool IsRunning() const;
  virtual void DispatchOne(MSG* msg);
  // Ends Run after the message it handles, or at once when it has not started or waits: safe
  // from any thread.
  virtual void Quit();

  std::vector<CMessageFilter*> filters;
  std::vector<CIdleHandler*> idleHandlers;

 private:
  MSG msg_{};
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_{false};
  DWORD thread_;
};

}  // namespace HOOKSPACE
