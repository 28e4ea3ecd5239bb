// Hands work to the UI thread: task owners queue callables or task objects, the dispatcher
// delivers each as window message WM_MAIN_THREAD_TASK to the registered window (sent when the
// caller waits, posted otherwise) and runs it there. Destroying an owner runs what it still has
// pending, so nothing of it runs afterwards.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

constexpr UINT WM_MAIN_THREAD_TASK = 31027;

// A task's body: (message, wParam, lParam) -> result.
using MainThreadCallable = std::function<int(UINT, WPARAM, LPARAM)>;

class IMainThreadTask {
 public:
  virtual int Execute(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~IMainThreadTask() = default;
};

class CMgrMainThreadTask;

struct MainThreadTaskRecord {
  CMgrMainThreadTask* owner = nullptr;
  int kind = 0;  // 0 task object, 1 callable
  int taskId = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<IMainThreadTask> object;
  MainThreadCallable callable;
  bool wait = false;

  // Runs the object or the callable; 0 when there is none.
  int Invoke();
};

class CMgrMainThreadTask {
 public:
  CMgrMainThreadTask();
  // Unregisters, then runs every pending task in id order on this thread.
  virtual ~CMgrMainThreadTask();
  CMgrMainThreadTask(const CMgrMainThreadTask&) = delete;
  CMgrMainThreadTask& operator=(const CMgrMainThreadTask&) = delete;

  int GetId() const { return id_; }
  // Queues the callable for the UI thread; with wait, returns once it ran. The task id.
  int RunFunction(MainThreadCallable callable, UINT message, WPARAM wParam, LPARAM lParam, bool wait);
  int RunTask(std::shared_ptr<IMainThreadTask> task, UINT message, WPARAM wParam, LPARAM lParam, bool wait);
  bool IsPending(int taskId);
  // Frees the record of the task (ran or given up); true.
  bool Finish(int taskId);
  int TakePending(int taskId);
  size_t PendingCount();
  // Frees every record without running it; true.
  bool ClearAll();
  // The task id of a pending record at this address; false when it holds none there (the
  // record may be gone already, so it is not read before this answers).
  bool PendingIdOf(const MainThreadTaskRecord* record, int* taskId);

 private:
  // Fills in the record of a task body, keeps it pending and hands it to the dispatcher.
  int Queue(MainThreadTaskRecord* record, UINT message, WPARAM wParam, LPARAM lParam, bool wait);

  const int id_;
  std::mutex lock_;
  std::map<int, MainThreadTaskRecord*> pending_;
  std::map<int, MainThreadTaskRecord*> taken_;
};

class CMainThreadDispatcher {
 public:
  // Made by the first caller, whose thread is the UI thread from then on.
  static CMainThreadDispatcher& Instance();

  void SetWindow(HWND window);
  HWND GetWindow();
  void RegisterOwner(CMgrMainThreadTask* owner, bool add);
  CMgrMainThreadTask* FindOwner(int ownerId);
  void Dispatch(int ownerId, MainThreadTaskRecord* record, bool wait);
  void QueuePending(int ownerId, MainThreadTaskRecord* record);
  // Delivers the tasks queued while there was no window (call it once one is set).
  void FlushPending();
  // For the receiving window: runs the task of a WM_MAIN_THREAD_TASK message.
  void OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD GetUiThreadId() const { return uiThreadId_; }

 private:
  CMainThreadDispatcher();
  std::mutex lock_;
  const DWORD uiThreadId_;
  HWND window_ = nullptr;
  std::map<int, std::map<int, MainThreadTaskRecord*>> pending_;
  std::map<int, CMgrMainThreadTask*> owners_;
};
