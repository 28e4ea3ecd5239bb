// qxdev ui: the UI-thread dispatcher and cross-thread sends, step by step.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CHookWndProc/CHookWndProc.h"
#include "MainThreadTask.h"
#include "WinHelper.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "ui";

// What the dialog window base does with the dispatcher's message and WM_INITDIALOG.
LRESULT CALLBACK TaskWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MAIN_THREAD_TASK) {
    CMainThreadDispatcher::Instance().OnWindowMessage(h, m, w, l);
    return 0;
  }
  if (m == WM_INITDIALOG) CMainThreadDispatcher::Instance().FlushPending();
  return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(const wchar_t* className, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, L"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

// One task that ran: its owner, its id (known once queued) and whether it ran on the UI thread.
struct Ran {
  int owner;
  std::shared_ptr<int> id;
  bool onUi;
};

class Demo {
 public:
  Demo() : ui_(CMainThreadDispatcher::Instance().GetUiThreadId()) {}
  // Queues a task that notes where it ran; the id is filled in when RunFunction returns.
  void Queue(CMgrMainThreadTask& owner, bool wait) {
    auto id = std::make_shared<int>(0);
    const int ownerId = owner.GetId();
    *id = owner.RunFunction(
        [this, ownerId, id](UINT, WPARAM, LPARAM) {
          ran_.push_back(Ran{ownerId, id, GetCurrentThreadId() == ui_});
          return 0;
        },
        0, 0, 0, wait);
    ++queued_;
  }
  // Waits for a worker's send and serves it with a look at the queue.
  static void ServeOneSend() {
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  }
  void PumpUntilAllRan() {
    MSG m;
    while (ran_.size() < queued_ && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  }
  void Print() const {
    for (const Ran& r : ran_)
      qxdev::Out(L"task " + std::to_wstring(r.owner) + L" " + std::to_wstring(*r.id) +
                 (r.onUi ? L" thread=ui" : L" thread=other"));
  }

 private:
  const DWORD ui_;
  std::vector<Ran> ran_;  // the UI thread's
  size_t queued_ = 0;     // the UI thread's; waited-for workers count once they return
};

int DispatchDemo() {
  std::thread ui([&] {
    CMainThreadDispatcher& d = CMainThreadDispatcher::Instance();
    Demo demo;
    CMgrMainThreadTask owner1, owner2, owner3;
    std::thread([&] { demo.Queue(owner1, false); }).join();
    std::thread([&] { demo.Queue(owner2, false); }).join();
    std::thread([&] { demo.Queue(owner1, false); }).join();
    std::thread worker3([&] { demo.Queue(owner3, true); });  // polls until a window exists
    while (owner3.PendingCount() == 0) std::this_thread::yield();
    HWND window = MakeWindow(L"QxDevTaskWindow", TaskWindowProc);
    d.SetWindow(window);
    std::thread([&] { demo.Queue(owner2, false); }).join();  // posted at once
    Demo::ServeOneSend();
    worker3.join();
    demo.Queue(owner1, true);  // runs at once, on this thread
    SendMessageW(window, WM_INITDIALOG, 0, 0);
    std::thread worker1([&] { demo.Queue(owner3, true); });
    Demo::ServeOneSend();  // task 10
    worker1.join();
    demo.PumpUntilAllRan();
    demo.Print();
    qxdev::Out(L"done");
    DestroyWindow(window);
  });
  ui.join();
  return 0;
}

// The send demo's state, all of it the UI thread's except what the worker is handed.
struct SendDemo {
  HWND window = nullptr;
  HWND second = nullptr;
  int depth = 1;
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker;
};
SendDemo* g_demo = nullptr;

LRESULT CALLBACK SendWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  SendDemo& d = *g_demo;
  switch (m) {
    case WM_APP + 1:
      qxdev::Out(L"served WM_APP+1 on the ui thread in loop depth " + std::to_wstring(d.depth));
      return 42;
    case WM_APP + 2: {
      d.depth = 2;
      qxdev::Out(L"nested loop entered (depth 2)");
      d.worker = std::thread([&d] {
        LRESULT r = SendMessageW(d.window, WM_APP + 1, 0, 0);
        qxdev::Out(L"send returned " + std::to_wstring(r));
        PostMessageW(d.window, WM_APP + 3, 0, 0);
        WaitForSingleObject(d.go, INFINITE);
        SetLastError(0);
        r = SendMessageW(d.window, WM_APP + 1, 0, 0);
        qxdev::Out(L"send to destroyed window returned " + std::to_wstring(r) + L" at once (error " +
                   std::to_wstring(GetLastError()) + L")");
        SetEvent(d.finished);
      });
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_APP + 3) DispatchMessageW(&msg);
      d.depth = 1;
      qxdev::Out(L"nested loop left");
      PostMessageW(d.second, WM_APP + 4, 0, 0);
      return 0;
    }
    case WM_APP + 4:
      DestroyWindow(d.window);
      qxdev::Out(L"window destroyed");
      SetEvent(d.go);
      WaitForSingleObject(d.finished, INFINITE);  // a plain wait: nothing is served here
      d.worker.join();
      PostMessageW(d.second, WM_QUIT, 0, 0);
      return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

int SendDemoRun() {
  SendDemo demo;
  g_demo = &demo;
  std::thread ui([&] {
    demo.window = MakeWindow(L"QxDevSendWindow", SendWindowProc);
    demo.second = CreateWindowExW(0, L"QxDevSendWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(demo.window, WM_APP + 2, 0, 0);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    qxdev::Out(L"WM_QUIT posted to a window ended the loop");
    DestroyWindow(demo.second);
  });
  ui.join();
  CloseHandle(demo.go);
  CloseHandle(demo.finished);
  qxdev::Out(L"done");
  return 0;
}

// --- Windows across processes -------------------------------------------------------------

// "0x" and lower-case hex digits, at least `width` of them.
std::wstring Hex(uint64_t value, size_t width) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[value & 15]);
    value >>= 4;
  } while (value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), L'0');
  return L"0x" + digits;
}

std::wstring HandleText(HWND hwnd) { return Hex(reinterpret_cast<uintptr_t>(hwnd), 8); }

void PrintWindow(HWND hwnd) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  qxdev::Out(L"hwnd=" + HandleText(hwnd) + L" pid=" + std::to_wstring(pid) + L" tid=" + std::to_wstring(tid));
}

int Failed() {
  qxdev::Out(L"failed error=" + std::to_wstring(GetLastError()));
  return 1;
}

HWND g_firstHosted = nullptr;  // the host's UI thread's

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_APP && m <= 0xBFFF)
    qxdev::Out(L"got " + Hex(m, 4) + L" wParam=" + Hex(w, 0) + L" lParam=" + Hex(static_cast<uint64_t>(l), 0));
  if (m == WM_APP + 1) return static_cast<LRESULT>(w) + l;
  // Sends back while its sender waits: both processes then wait on each other.
  if (m == WM_APP + 2) return SendMessageW(reinterpret_cast<HWND>(w), WM_APP + 1, static_cast<WPARAM>(l), 1);
  if (m == WM_DESTROY && h == g_firstHosted) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}

// window-host CLASS TITLE [--count N] [--no-pump]; `ready` runs before the host says it is ready.
int WindowHost(const std::vector<std::string>& args, const std::function<bool()>& ready = {}) {
  if (args.size() < 2) return qxdev::Usage(kFamily);
  uint64_t count = 1;
  bool pump = true;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-pump") {
      pump = false;
    } else if (args[i] == "--count" && i + 1 < args.size()) {
      auto n = qxdev::Number("--count", args[++i], 100000, 1);
      if (!n) return qxdev::kRefused;
      count = *n;
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  const std::wstring cls = qxdev::Wide(args[0]), title = qxdev::Wide(args[1]);
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = cls.c_str();
  RegisterClassW(&wc);
  for (uint64_t i = 0; i < count; ++i) {
    HWND h = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    if (!h) return Failed();
    if (!g_firstHosted) g_firstHosted = h;
    PrintWindow(h);
  }
  if (ready && !ready()) return Failed();
  qxdev::Out(L"ready");
  if (!pump) {
    Sleep(INFINITE);  // never looks at its queue: its senders time out
    return 0;
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

std::optional<HWND> HandleArg(const std::string& text) {
  auto n = qxdev::Number("HWND", text, 0xFFFFFFFF);
  if (!n) return std::nullopt;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(*n));
}

struct MessageArgs {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::optional<MessageArgs> ParseMessage(const std::vector<std::string>& args) {
  auto h = HandleArg(args[0]);
  auto msg = h ? qxdev::Number("MSG", args[1], 0xFFFFFFFF) : std::nullopt;
  auto w = msg ? qxdev::Number("WPARAM", args[2], UINT64_MAX) : std::nullopt;
  auto l = w ? qxdev::Number("LPARAM", args[3], UINT64_MAX) : std::nullopt;
  if (!l) return std::nullopt;
  return MessageArgs{*h, static_cast<UINT>(*msg), static_cast<WPARAM>(*w), static_cast<LPARAM>(*l)};
}

// send HWND MSG WPARAM LPARAM [--timeout MS]
int Send(const std::vector<std::string>& args) {
  if (args.size() != 4 && !(args.size() == 6 && args[4] == "--timeout")) return qxdev::Usage(kFamily);
  auto m = ParseMessage(args);
  if (!m) return qxdev::kRefused;
  UINT timeout = INFINITE;
  if (args.size() == 6) {
    auto ms = qxdev::Number("--timeout", args[5], 0x7FFFFFFF);
    if (!ms) return qxdev::kRefused;
    timeout = static_cast<UINT>(*ms);
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(m->hwnd, m->msg, m->wParam, m->lParam, SMTO_NORMAL, timeout, &result)) return Failed();
  qxdev::Out(L"result=" + std::to_wstring(static_cast<LRESULT>(result)));
  return 0;
}

int Post(const std::vector<std::string>& args) {
  if (args.size() != 4) return qxdev::Usage(kFamily);
  auto m = ParseMessage(args);
  if (!m) return qxdev::kRefused;
  if (!PostMessageW(m->hwnd, m->msg, m->wParam, m->lParam)) return Failed();
  qxdev::Out(L"posted");
  return 0;
}

int Find(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  HWND h = FindWindowByName(qxdev::Wide(args[0]), qxdev::Wide(args[1]));
  if (!h) {
    qxdev::Out(L"not found");
    return 1;
  }
  PrintWindow(h);
  return 0;
}

int Move(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage(kFamily);
  auto h = HandleArg(args[0]);
  auto x = h ? qxdev::Number("X", args[1], 0x7FFFFFFF) : std::nullopt;
  auto y = x ? qxdev::Number("Y", args[2], 0x7FFFFFFF) : std::nullopt;
  if (!y) return qxdev::kRefused;
  if (!SetWindowPos(*h, nullptr, static_cast<int>(*x), static_cast<int>(*y), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return Failed();
  qxdev::Out(L"moved");
  return 0;
}

int Activate(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  if (!FindAndActivateWindow(qxdev::Wide(args[0]), qxdev::Wide(args[1]), 3000)) {
    qxdev::Out(L"not found");
    return 1;
  }
  qxdev::Out(L"foreground=" + HandleText(GetForegroundWindow()));
  return 0;
}

// --- Following windows --------------------------------------------------------------------

const char kHookFamily[] = "hook";

// serve CLASS TITLE: window-host with this process's hook server.
int HookServe(const std::vector<std::string>& args) {
  CHookWndBinder binder;
  const int code = WindowHost(args, [&binder] {
    if (!binder.StartServer()) return false;
    qxdev::Out(L"pipe=" + HookPipeName(GetCurrentProcessId()));
    return true;
  });
  binder.StopServer();  // what is queued leaves first
  return code;
}

// The name `follow` prints for a message, or empty for one it does not print.
std::wstring FollowedName(uint32_t msg) {
  if (msg == WM_MOVE) return L"WM_MOVE";
  if (msg == WM_CLOSE) return L"WM_CLOSE";
  if (msg == WM_DESTROY) return L"WM_DESTROY";
  if (msg >= WM_APP && msg <= 0xBFFF) return Hex(msg, 4);
  return L"";
}

// follow HWND [--count N]
int HookFollow(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--count")) return qxdev::Usage(kHookFamily);
  auto hwnd = HandleArg(args[0]);
  auto count = hwnd && args.size() == 3 ? qxdev::Number("--count", args[2], 1000000, 1) : std::optional<uint64_t>(0);
  if (!hwnd || !count) return qxdev::kRefused;
  CMainThreadDispatcher::Instance().SetWindow(MakeWindow(L"QxDevHookTasks", TaskWindowProc));
  CHookWndBinder binder;
  const DWORD ui = GetCurrentThreadId();
  uint64_t printed = 0;  // the UI thread's
  auto handler = [&](HWND h, uint32_t msg, uint64_t wParam, int64_t lParam) -> int64_t {
    const std::wstring where = GetCurrentThreadId() == ui ? L" thread=ui" : L" thread=other";
    if (!h && msg == WM_CLOSE) {
      qxdev::Out(L"closed window=null");
      PostQuitMessage(0);
      return 1;
    }
    const std::wstring name = FollowedName(msg);
    if (name.empty()) return 1;
    qxdev::Out(name + L" wParam=" + Hex(wParam, 0) + L" lParam=" + Hex(static_cast<uint64_t>(lParam), 0) + where);
    if (*count && ++printed == *count) {
      binder.Unhook();
      PostQuitMessage(0);
    }
    return 1;
  };
  if (binder.Hook(*hwnd, handler, {}) != 0) {
    qxdev::Out(L"hook failed");
    return 1;
  }
  qxdev::Out(L"hooked");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

int RunHook(const std::string& command, const std::vector<std::string>& args) {
  if (command == "serve") return HookServe(args);
  if (command == "follow") return HookFollow(args);
  return qxdev::Usage(kHookFamily);
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "window-host") return WindowHost(args);
  if (command == "find") return Find(args);
  if (command == "send") return Send(args);
  if (command == "post") return Post(args);
  if (command == "move") return Move(args);
  if (command == "activate") return Activate(args);
  if (!args.empty()) return qxdev::Usage(kFamily);
  if (command == "dispatch-demo") return DispatchDemo();
  if (command == "send-demo") return SendDemoRun();
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run,
             "dispatch-demo | send-demo | window-host CLASS TITLE [--count N] [--no-pump] | find CLASS TITLE | "
             "send HWND MSG WPARAM LPARAM [--timeout MS] | post HWND MSG WPARAM LPARAM | move HWND X Y | "
             "activate CLASS TITLE");
QXDEV_FAMILY(kHookFamily, RunHook, "serve CLASS TITLE | follow HWND [--count N]");
