#include "HookPipe.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CHookWndProc.h"
#include "SApp.h"
#include "SObject.h"

namespace {

constexpr DWORD kWriteTimeout = 2000;
constexpr int kConnectTries = 25;  // 200 ms apart: 5 s
constexpr DWORD kRetryMs = 200;

// Closes a handle unless it is null or the invalid value.
void CloseValid(HANDLE h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// A manual-reset event owned for a scope.
class Event {
 public:
  Event() : h_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseValid(h_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

// One overlapped read of a whole record; false on the stop event, a failure or a short read.
bool ReadRecord(HANDLE pipe, HANDLE stop, HookMessage* record, std::mutex* lock) {
  Event done;
  if (!done.Get()) return false;
  OVERLAPPED ov{};
  ov.hEvent = done.Get();
  DWORD got = 0;
  BOOL ok;
  {
    std::unique_lock<std::mutex> held;
    if (lock) held = std::unique_lock<std::mutex>(*lock);
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
    ok = ReadFile(pipe, record, sizeof *record, &got, &ov);
  }
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  if (!ok) {
    const HANDLE waits[] = {done.Get(), stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &ov);
      GetOverlappedResult(pipe, &ov, &got, TRUE);  // the cancelled read leaves the record alone
      return false;
    }
    if (!GetOverlappedResult(pipe, &ov, &got, FALSE)) return false;
  }
  return got == sizeof *record;
}

// Where the pipe's write failures would be traced; nothing is shown.
void Trace(const char*, ...) {}

}  // namespace

std::wstring HookPipeName(DWORD pid) { return L"\\\\.\\pipe\\" + std::to_wstring(pid) + L"_hookpipe"; }

bool OverlappedWrite(HANDLE pipe, const HookMessage& record, DWORD timeout) {
  if (!pipe || pipe == INVALID_HANDLE_VALUE) {
    Trace("OverlappedWrite: invalid pipe handle\n");
    return false;
  }
  Event done;
  if (!done.Get()) {
    Trace("OverlappedWrite: CreateEvent failed %u\n", GetLastError());
    return false;
  }
  OVERLAPPED ov{};
  ov.hEvent = done.Get();
  DWORD written = 0;
  BOOL ok = WriteFile(pipe, &record, sizeof record, &written, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    const DWORD wait = WaitForSingleObject(done.Get(), timeout);
    if (wait != WAIT_OBJECT_0) {
      Trace("OverlappedWrite: WaitForSingleObject returned %u\n", wait);
      CancelIoEx(pipe, &ov);
      GetOverlappedResult(pipe, &ov, &written, TRUE);  // the record stays ours until it ended
      return false;
    }
    ok = GetOverlappedResult(pipe, &ov, &written, FALSE);
    if (!ok) Trace("OverlappedWrite: GetOverlappedResult failed %u\n", GetLastError());
  } else if (!ok) {
    Trace("OverlappedWrite: WriteFile immediate failed err=%u\n", GetLastError());
  }
  if (ok && written == sizeof record) return true;
  Trace("OverlappedWrite: written=%u expected=%zu ok=%d\n", written, sizeof record, ok);
  return false;
}

// --- CHookActive --------------------------------------------------------------------------

struct CHookActive::Impl {
  std::mutex lock;
  std::atomic<bool> connected{false};
  HANDLE pipe = nullptr;  // lock
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader;
  std::map<HWND, std::pair<HookHandler, HookHandler>> handlers;  // lock
  std::shared_ptr<HOOKSPACE::CMessageLoop> closeLoop;            // lock
  bool readerEnded = true;                                       // lock
  // A hook request's wait: the replies by window, counted, and an event that says one came or
  // the reader ended.
  std::map<HWND, std::pair<uint64_t, int32_t>> replies;  // lock
  HANDLE replied = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::mutex connectLock;
  std::condition_variable connectSignal;
  bool connectAnswered = false;  // connectLock
  ~Impl() {
    CloseValid(pipe);
    CloseValid(stop);
    CloseValid(replied);
  }
};

CHookActive::CHookActive() : impl_(std::make_unique<Impl>()) {}

CHookActive::~CHookActive() { Close(); }

bool CHookActive::IsConnected() const { return impl_ && impl_->connected; }

bool CHookActive::Connect(HWND window, const std::wstring& pipeName) {
  Impl& s = *impl_;
  if (s.reader.joinable()) s.reader.join();  // a reader that ended before
  ResetEvent(s.stop);
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.readerEnded = false;
  }
  {
    std::lock_guard<std::mutex> lock(s.connectLock);
    s.connectAnswered = false;
  }
  s.reader = std::thread(&CHookActive::ReaderLoop, this, pipeName, window);
  std::unique_lock<std::mutex> lock(s.connectLock);
  s.connectSignal.wait(lock, [&] { return s.connectAnswered; });
  return s.connected;
}

void CHookActive::ReaderLoop(std::wstring pipeName, HWND window) {
  Impl& s = *impl_;
  auto answer = [&s] {
    std::lock_guard<std::mutex> lock(s.connectLock);
    s.connectAnswered = true;
    s.connectSignal.notify_all();
  };
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int tries = 0; pipe == INVALID_HANDLE_VALUE; ++tries) {
    if (tries == kConnectTries || WaitForSingleObject(s.stop, 0) == WAIT_OBJECT_0) break;
    if (tries) Sleep(kRetryMs);
    pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
  }
  if (pipe != INVALID_HANDLE_VALUE) {
    std::lock_guard<std::mutex> lock(s.lock);
    CloseValid(s.pipe);
    s.pipe = pipe;
    s.connected = true;
  }
  answer();
  HookMessage record;
  while (s.connected && ReadRecord(pipe, s.stop, &record, &s.lock)) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.window));
    if (record.type == 0) {
      std::lock_guard<std::mutex> lock(s.lock);
      auto& reply = s.replies[hwnd];
      ++reply.first;
      reply.second = record.result;
      SetEvent(s.replied);
    } else if (record.type == 1) {
      std::pair<HookHandler, HookHandler> pair;
      {
        std::lock_guard<std::mutex> lock(s.lock);
        auto it = s.handlers.find(hwnd);
        if (it == s.handlers.end()) continue;  // a window this client does not follow
        pair = it->second;
      }
      if (pair.first) pair.first(hwnd, record.message, record.wParam, record.lParam);
      if (pair.second) pair.second(hwnd, record.message, record.wParam, record.lParam);
    }
  }
  std::pair<HookHandler, HookHandler> pair;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.handlers.find(window);
    if (it != s.handlers.end()) pair = it->second;
  }
  if (pair.first) pair.first(nullptr, WM_CLOSE, 0, 0);
  if (pair.second) pair.second(nullptr, WM_CLOSE, 0, 0);
  std::lock_guard<std::mutex> lock(s.lock);
  s.connected = false;
  s.readerEnded = true;
  if (s.closeLoop) s.closeLoop->Quit();
  SetEvent(s.replied);
}

bool CHookActive::Send(const HookMessage& record, HookHandler before, HookHandler after) {
  if (!impl_ || !impl_->connected) return false;
  Impl& s = *impl_;
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.window));
  uint64_t seen = 0;
  bool written;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (record.type == 0) s.handlers[hwnd] = {std::move(before), std::move(after)};
    if (record.type == 2) s.handlers.erase(hwnd);
    seen = s.replies[hwnd].first;
    written = OverlappedWrite(s.pipe, record, kWriteTimeout);
  }
  if (record.type != 0 || !written) return written;
  // The reader may hand this thread a message and wait for it meanwhile: serve sends as we wait.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s.lock);
      const auto& reply = s.replies[hwnd];
      if (reply.first != seen) return reply.second == 0;
      if (!s.connected) return false;
    }
    if (MsgWaitForMultipleObjects(1, &s.replied, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    }
  }
}

void CHookActive::Close() {
  if (!impl_) return;
  Impl& s = *impl_;
  if (s.connected) {
    std::vector<HWND> windows;
    {
      std::lock_guard<std::mutex> lock(s.lock);
      for (auto& [hwnd, pair] : s.handlers) windows.push_back(hwnd);
    }
    for (HWND hwnd : windows) {
      HookMessage unhook;
      unhook.type = 2;
      unhook.window = reinterpret_cast<uintptr_t>(hwnd);
      Send(unhook, {}, {});
    }
  }
  SetEvent(s.stop);
  std::shared_ptr<HOOKSPACE::CMessageLoop> loop;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.readerEnded) loop = s.closeLoop = std::make_shared<HOOKSPACE::CMessageLoop>();
  }
  if (loop) {
    loop->Run();  // what the reader hands this thread runs until the reader has ended
    std::lock_guard<std::mutex> lock(s.lock);
    s.closeLoop.reset();
  }
  if (s.reader.joinable()) s.reader.join();
}

// --- CHookPassive -------------------------------------------------------------------------

struct CHookPassive::Impl {
  HANDLE stop = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::thread listener;
  std::mutex lock;
  std::map<HANDLE, std::thread> connections;  // lock
  // Subscribed pipes of each window: true while the pipe gets its records.
  std::map<HWND, std::map<HANDLE, bool>> subscribers;  // lock
  std::set<HWND> bound;                                // lock: windows the owner bound for clients
  CHookWndBinder* owner = nullptr;                     // lock
  std::thread writer;
  std::deque<HookMessage> out;  // lock
  std::condition_variable queued;
  // Held through a bind or an unbind (never with `lock`), so two clients bind a window once.
  std::mutex bindLock;
  ~Impl() { CloseValid(stop); }
};

CHookPassive::CHookPassive() : impl_(std::make_shared<Impl>()) {}

CHookPassive::~CHookPassive() { Stop(); }

void CHookPassive::SetOwner(CHookWndBinder* owner) {
  std::lock_guard<std::mutex> lock(impl_->lock);
  impl_->owner = owner;
}

bool CHookPassive::Start(const wchar_t* pipeName) {
  Impl& s = *impl_;
  if (!pipeName || s.running) return false;
  s.running = true;
  s.stopping = false;
  CloseValid(s.stop);
  s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The first instance is there when Start returns: a client told the server is up finds it.
  s.listener = std::thread(&CHookPassive::ListenLoop, this, std::wstring(pipeName), NewInstance(pipeName));
  s.writer = std::thread(&CHookPassive::WriterLoop, this);
  return true;
}

void CHookPassive::Stop() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.stopping = true;
    s.queued.notify_all();
  }
  if (s.writer.joinable()) s.writer.join();  // what is queued leaves first
  if (s.stop) SetEvent(s.stop);
  if (s.listener.joinable()) s.listener.join();
  std::map<HANDLE, std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    connections.swap(s.connections);
  }
  for (auto& [pipe, thread] : connections) {
    CancelIoEx(pipe, nullptr);
    if (thread.joinable()) thread.join();
  }
  s.running = false;
}

HANDLE CHookPassive::NewInstance(const std::wstring& pipeName) {
  return CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

void CHookPassive::ListenLoop(std::wstring pipeName, HANDLE first) {
  Impl& s = *impl_;
  while (WaitForSingleObject(s.stop, 0) != WAIT_OBJECT_0) {
    HANDLE pipe = first != INVALID_HANDLE_VALUE ? first : NewInstance(pipeName);
    first = INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) {
      if (WaitForSingleObject(s.stop, kRetryMs) == WAIT_OBJECT_0) return;
      continue;
    }
    Event connected;
    OVERLAPPED ov{};
    ov.hEvent = connected.Get();
    DWORD unused = 0;
    if (!ConnectNamedPipe(pipe, &ov)) {
      const DWORD e = GetLastError();
      if (e == ERROR_IO_PENDING) {
        const HANDLE waits[] = {connected.Get(), s.stop};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe, &ov);
          CloseHandle(pipe);
          return;
        }
        if (!GetOverlappedResult(pipe, &ov, &unused, FALSE)) {
          CloseHandle(pipe);
          continue;
        }
      } else if (e != ERROR_PIPE_CONNECTED) {
        CloseHandle(pipe);
        return;
      }
    }
    std::lock_guard<std::mutex> lock(s.lock);
    s.connections[pipe] = std::thread(&CHookPassive::ConnectionLoop, this, pipe);
  }
}

int CHookPassive::Bind(HWND window, HANDLE pipe) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> bind(s.bindLock);
  CHookWndBinder* owner;
  bool bound;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.subscribers[window].emplace(pipe, false);  // true once its reply is queued
    owner = s.owner;
    bound = s.bound.count(window) != 0;
  }
  if (bound) return 0;
  DWORD pid = 0;
  // Only this process's windows: any local program could otherwise follow every window it names.
  if (!owner || !GetWindowThreadProcessId(window, &pid) || pid != GetCurrentProcessId()) return -1;
  std::weak_ptr<Impl> weak = impl_;
  auto forwarder = [weak](HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam) -> int64_t {
    auto s = weak.lock();
    if (!s) return 1;
    std::lock_guard<std::mutex> lock(s->lock);
    auto it = s->subscribers.find(hwnd);
    if (it == s->subscribers.end()) return 1;
    for (auto& [p, live] : it->second) {
      if (!live) continue;
      HookMessage m;
      m.type = 1;
      m.window = reinterpret_cast<uintptr_t>(hwnd);
      m.message = msg;
      m.wParam = wParam;
      m.lParam = lParam;
      s->out.push_back(m);
      s->queued.notify_all();
      break;
    }
    return 1;
  };
  if (owner->HookLocal(window, forwarder, {}) != 0) return -1;
  std::lock_guard<std::mutex> lock(s.lock);
  s.bound.insert(window);
  return 0;
}

int CHookPassive::ReleaseSubscription(HWND window, HANDLE pipe) {
  Impl& s = *impl_;
  if (!window) return -1;
  std::lock_guard<std::mutex> bind(s.bindLock);
  CHookWndBinder* owner;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.subscribers.find(window);
    if (it != s.subscribers.end()) {
      it->second.erase(pipe);
      if (!it->second.empty()) return 1;
      s.subscribers.erase(it);
    }
    if (!s.bound.erase(window)) return 1;
    owner = s.owner;
  }
  if (!IsWindow(window) || !owner) return -1;
  return owner->UnhookWindow(window);
}

void CHookPassive::ConnectionLoop(HANDLE pipe) {
  Impl& s = *impl_;
  HWND followed = nullptr;
  HookMessage record;
  while (ReadRecord(pipe, s.stop, &record, nullptr)) {
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.window));
    if (record.type == 0) {
      if (followed) ReleaseSubscription(followed, pipe);
      followed = window;
      HookMessage reply;
      reply.result = Bind(window, pipe);
      reply.window = record.window;
      std::lock_guard<std::mutex> lock(s.lock);
      // Queued before the pipe takes the window's records: the reply comes first.
      s.subscribers[window][pipe] = true;
      s.out.push_back(reply);
      s.queued.notify_all();
    } else if (record.type == 2) {
      std::lock_guard<std::mutex> lock(s.lock);
      auto it = s.subscribers.find(window);
      if (it != s.subscribers.end() && it->second.count(pipe)) it->second[pipe] = false;
      // Like every record of the window, the reply goes to the pipes that still receive it.
      HookMessage reply;
      reply.type = 2;
      reply.window = record.window;
      s.out.push_back(reply);
      s.queued.notify_all();
    }
  }
  if (followed) ReleaseSubscription(followed, pipe);
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
}

void CHookPassive::WriterLoop() {
  Impl& s = *impl_;
  for (;;) {
    std::deque<HookMessage> batch;
    {
      std::unique_lock<std::mutex> lock(s.lock);
      s.queued.wait(lock, [&] { return s.stopping || !s.out.empty(); });
      if (s.out.empty()) return;
      batch.swap(s.out);
    }
    for (const HookMessage& m : batch) {
      std::vector<HANDLE> pipes;
      {
        std::lock_guard<std::mutex> lock(s.lock);
        auto it = s.subscribers.find(reinterpret_cast<HWND>(static_cast<uintptr_t>(m.window)));
        if (it == s.subscribers.end()) continue;
        for (auto& [p, live] : it->second)
          if (live) pipes.push_back(p);
      }
      for (HANDLE p : pipes) {
        if (OverlappedWrite(p, m, kWriteTimeout)) continue;
        // A client that does not read is dropped, not retried: the others get each record once.
        std::lock_guard<std::mutex> lock(s.lock);
        for (auto& [hwnd, pipesOf] : s.subscribers)
          if (pipesOf.count(p)) pipesOf[p] = false;
        CancelIoEx(p, nullptr);  // its connection ends and releases what it holds
      }
    }
  }
}

// --- HOOKSPACE::CMessageLoop --------------------------------------------------------------

namespace HOOKSPACE {

namespace {

// The toolkit's log when the program has its application object, else the debugger's output.
void LogLoop(const std::wstring& text, int line) {
  const wchar_t* function = L"HOOKSPACE::CMessageLoop::Run";
  const wchar_t* file = L"Share\\CHookWndProc\\CHookWndProc.cpp";
  if (SOUI::SApplication::getSingletonPtr()) {
    SOUI::SLogW(1, L"%ls %ls %ls:%d", text.c_str(), function, file, line);
    return;
  }
  wchar_t buffer[512];
  swprintf_s(buffer, 512, L"%s %s %s:%d\n", text.c_str(), function, file, line);
  OutputDebugStringW(buffer);
}

}  // namespace

CMessageLoop::CMessageLoop() : thread_(GetCurrentThreadId()) {
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists for Quit's wake-up
}

bool CMessageLoop::FilterMessage(MSG* msg) {
  for (auto it = filters.rbegin(); it != filters.rend(); ++it)
    if (*it && (*it)->PreTranslateMessage(msg)) return true;
  return false;
}

int CMessageLoop::RunIdle(int) {
  for (CIdleHandler* h : idleHandlers)
    if (h) h->OnIdle();
  return 0;
}

bool CMessageLoop::IsRunning() const { return running_; }

void CMessageLoop::DispatchOne(MSG* msg) {
  if (FilterMessage(msg)) return;
  TranslateMessage(msg);
  DispatchMessageW(msg);
}

void CMessageLoop::Quit() {
  quit_ = true;
  PostThreadMessageW(thread_, WM_NULL, 0, 0);  // wakes a GetMessageW that waits
}

int CMessageLoop::Run() {
  running_ = true;
  int idleCount = 0;
  bool idle = true;
  while (!quit_) {
    while (idle && !PeekMessageW(&msg_, nullptr, 0, 0, PM_NOREMOVE)) {
      if (RunIdle(idleCount++) == 0) idle = false;
      if (quit_) break;
    }
    if (quit_) break;
    const BOOL got = GetMessageW(&msg_, nullptr, 0, 0);
    if (got == -1) {
      LogLoop(L"::GetMessage returned -1 (error)", __LINE__);
      continue;
    }
    if (!got) {
      LogLoop(L"CMessageLoop::Run - exiting,code = " + std::to_wstring(static_cast<int>(msg_.wParam)), __LINE__);
      break;
    }
    DispatchOne(&msg_);
    if (quit_) break;
    const UINT m = msg_.message;
    if (m != WM_PAINT && m != WM_NCMOUSEMOVE && m != 280 && m != WM_MOUSEMOVE) {
      idleCount = 0;
      idle = true;
    }
  }
  running_ = false;
  return static_cast<int>(msg_.wParam);
}

}  // namespace HOOKSPACE
