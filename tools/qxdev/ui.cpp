// qxdev ui: the UI-thread dispatcher and cross-thread sends, step by step.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MainThreadTask.h"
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

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  if (command == "dispatch-demo") return DispatchDemo();
  if (command == "send-demo") return SendDemoRun();
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "dispatch-demo | send-demo");
