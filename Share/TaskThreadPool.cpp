#include "TaskThreadPool.h"

#include <algorithm>
#include <system_error>

namespace {

bool IsThreadHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

// A real handle of the calling thread (GetCurrentThread's is a pseudo handle); null on failure.
HANDLE DuplicateCurrentThread() {
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return self;
}

class TaskLock {
 public:
  explicit TaskLock(ITask& task) : task_(task) { task_.Lock(); }
  ~TaskLock() { task_.Unlock(); }
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;

 private:
  ITask& task_;
};

// Under the task's lock: when every bit of `when` is set, clears `clear` and sets `set`; whether
// it did.
bool ChangeStateIf(ITask& task, int32_t when, int32_t clear, int32_t set) {
  TaskLock lock(task);
  if (!task.HasState(when)) return false;
  task.ClearState(clear);
  task.AddState(set);
  return true;
}

}  // namespace

ITask::~ITask() {
  HANDLE h = thread_.load();
  if (IsThreadHandle(h)) CloseHandle(h);
}

void ITask::RunOnCurrentThread() {
  HANDLE self = DuplicateCurrentThread();
  HANDLE previous = thread_.exchange(self ? self : INVALID_HANDLE_VALUE);
  if (IsThreadHandle(previous)) CloseHandle(previous);  // the thread of an earlier run
  Run();
}

void ITask::SuspendRunThread() {
  HANDLE h = thread_.load();
  if (h != INVALID_HANDLE_VALUE) SuspendThread(h);
}

bool ITask::ResumeRunThread() {
  HANDLE h = thread_.load();
  if (GetState() != 0 && h != INVALID_HANDLE_VALUE) ResumeThread(h);
  return true;
}

void CTaskThreadPool::WorkerCounters::SetLimit(int32_t limit) {
  std::lock_guard<std::mutex> lock(lock_);
  limit_ = limit;
}

bool CTaskThreadPool::WorkerCounters::IsFull() {
  std::lock_guard<std::mutex> lock(lock_);
  return running_ >= limit_;
}

bool CTaskThreadPool::WorkerCounters::IsOverLimit() {
  std::lock_guard<std::mutex> lock(lock_);
  return limit_ < running_;
}

int32_t CTaskThreadPool::WorkerCounters::Limit() {
  std::lock_guard<std::mutex> lock(lock_);
  return limit_;
}

int32_t CTaskThreadPool::WorkerCounters::Running() {
  std::lock_guard<std::mutex> lock(lock_);
  return running_;
}

int32_t CTaskThreadPool::WorkerCounters::Suspended() {
  std::lock_guard<std::mutex> lock(lock_);
  return live_ - running_;
}

bool CTaskThreadPool::WorkerCounters::HasRunning() {
  std::lock_guard<std::mutex> lock(lock_);
  return running_ > 0;
}

bool CTaskThreadPool::WorkerCounters::OnWorkerStart() {
  std::lock_guard<std::mutex> lock(lock_);
  if (running_ >= limit_) return false;
  ++live_;
  ++running_;
  return true;
}

CStateUtil CTaskThreadPool::WorkerCounters::Report() {
  CStateUtil report;
  if (running_ <= 0) report.AddState(1);
  if (live_ <= 0) report.AddState(2);
  return report;
}

CStateUtil CTaskThreadPool::WorkerCounters::OnWorkerEnd() {
  std::lock_guard<std::mutex> lock(lock_);
  --running_;
  --live_;
  return Report();
}

CStateUtil CTaskThreadPool::WorkerCounters::OnResume() {
  std::lock_guard<std::mutex> lock(lock_);
  ++running_;
  return Report();
}

CStateUtil CTaskThreadPool::WorkerCounters::OnSuspend() {
  std::lock_guard<std::mutex> lock(lock_);
  --running_;
  return Report();
}

CTaskThreadPool::CTaskThreadPool() = default;

CTaskThreadPool::CTaskThreadPool(int32_t limit) { SetMaxThreads(limit); }

CTaskThreadPool::~CTaskThreadPool() {
  CancelAll(true);
  std::lock_guard<std::mutex> lock(notifyLock_);
  notifyContext_.reset();
}

void CTaskThreadPool::SetMaxThreads(int32_t n) { counters_.SetLimit(std::max(n, 1)); }

void CTaskThreadPool::AddTask(const std::wstring& key, std::shared_ptr<ITask> task, bool noStart) {
  ReapWorkers();
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(tasksLock_);
    if (tasks_.IndexOf(key) != tasks_.kNone) return;  // the first task under a key stays
    tasks_.Set(key, task);
  }
  if (!noStart && !counters_.IsFull()) StartWorker();
}

std::shared_ptr<ITask> CTaskThreadPool::Find(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  uint64_t position = tasks_.IndexOf(key);
  if (position == tasks_.kNone) return nullptr;
  return tasks_.GetAt(position);
}

bool CTaskThreadPool::CancelTask(const std::wstring& key) { return CancelKey(key, false, 0); }

bool CTaskThreadPool::CancelTask(const std::wstring& key, uint32_t value) { return CancelKey(key, true, value); }

bool CTaskThreadPool::CancelKey(const std::wstring& key, bool withValue, uint32_t value) {
  std::shared_ptr<ITask> task = Find(key);
  if (!task) return false;
  RequestCancel(task);
  FinishCancel(task, withValue, value);
  return true;
}

bool CTaskThreadPool::CancelAll(bool join) { return CancelAllTasks(join, false, 0); }

bool CTaskThreadPool::CancelAll(bool join, uint32_t value) { return CancelAllTasks(join, true, value); }

bool CTaskThreadPool::CancelAllTasks(bool join, bool withValue, uint32_t value) {
  uint64_t position = 0;
  while (position < GetTaskCount()) {
    std::shared_ptr<ITask> task = GetTaskAt(position);
    if (!task) break;
    bool stayed = RequestCancel(task);
    FinishCancel(task, withValue, value);
    // A task that left the list moved the later ones down: the scan starts again.
    position = stayed ? position + 1 : 0;
  }
  if (join) {
    JoinWorkers();
    std::lock_guard<std::mutex> lock(tasksLock_);
    tasks_.Clear();
  }
  return true;
}

bool CTaskThreadPool::RequestCancel(const std::shared_ptr<ITask>& task) {
  TaskLock lock(*task);
  if (task->HasState(TASK_RUNNING)) {
    task->AddState(TASK_CANCELING);
    return true;
  }
  task->ClearState(TASK_WAITING);
  task->AddState(TASK_CANCELING);
  RemoveTaskObject(task);
  return false;
}

void CTaskThreadPool::FinishCancel(const std::shared_ptr<ITask>& task, bool withValue, uint32_t value) {
  if (!task) return;
  bool resume = false;
  bool stop = false;
  {
    TaskLock lock(*task);
    if (task->HasState(TASK_CANCELING)) {
      if (task->HasState(TASK_SUSPENDED)) {
        task->ClearState(TASK_SUSPENDED);
        task->AddState(TASK_RESUMED);
        resume = true;
      }
      task->ClearState(TASK_CANCELING);
      task->AddState(TASK_CANCELED);
      stop = true;
    }
  }
  if (resume) {
    counters_.OnResume();
    task->ResumeRunThread();
  }
  if (stop) {
    if (withValue)
      task->StopEx(value);
    else
      task->Stop();
  }
}

bool CTaskThreadPool::RequestSuspend(const std::shared_ptr<ITask>& task) {
  TaskLock lock(*task);
  if (!task->HasState(TASK_RUNNING)) {
    task->ClearState(TASK_WAITING);
    return false;
  }
  if (task->HasState(TASK_RESUMING)) {
    task->ClearState(TASK_RESUMING);
    return false;
  }
  int32_t state = task->GetState();
  if (state & (TASK_CANCELING | TASK_CANCELED | TASK_SUSPENDED)) return false;
  task->AddState(TASK_SUSPENDING);
  return true;
}

void CTaskThreadPool::SuspendTaskThread(const std::shared_ptr<ITask>& task) {
  if (!ChangeStateIf(*task, TASK_SUSPENDING, TASK_SUSPENDING, TASK_SUSPENDED)) return;
  counters_.OnSuspend();
  task->SuspendRunThread();
}

bool CTaskThreadPool::RequestResume(const std::shared_ptr<ITask>& task) {
  {
    TaskLock lock(*task);
    if (!task->HasState(TASK_CANCELING)) {
      if (!task->HasState(TASK_RUNNING))
        task->AddState(TASK_WAITING);
      else if (task->HasState(TASK_SUSPENDING))
        task->ClearState(TASK_SUSPENDING);
      else if (task->HasState(TASK_SUSPENDED))
        task->AddState(TASK_RESUMING);
    }
  }
  return !counters_.IsFull();
}

void CTaskThreadPool::ResumeTaskThread(const std::shared_ptr<ITask>& task) {
  if (!ChangeStateIf(*task, TASK_RESUMING, TASK_RESUMING | TASK_SUSPENDED, TASK_RESUMED)) return;
  counters_.OnResume();
  task->ResumeRunThread();
}

bool CTaskThreadPool::SuspendTask(const std::wstring& key) {
  std::shared_ptr<ITask> task = Find(key);
  if (!task) return false;
  if (RequestSuspend(task)) {
    SuspendTaskThread(task);
    // A suspended worker no longer counts against the limit.
    if (!counters_.IsFull() && GetRunnableCount() != 0) StartWorker();
  }
  return true;
}

bool CTaskThreadPool::ResumeTask(const std::wstring& key) {
  std::shared_ptr<ITask> task = Find(key);
  if (!task) return false;
  if (RequestResume(task)) ResumeTaskThread(task);
  return true;
}

bool CTaskThreadPool::SuspendAll() {
  for (uint64_t position = 0;; ++position) {
    std::shared_ptr<ITask> task = GetTaskAt(position);
    if (!task) break;
    RequestSuspend(task);
  }
  StartWorker();
  return true;
}

bool CTaskThreadPool::ResumeAll() {
  for (uint64_t position = 0;; ++position) {
    std::shared_ptr<ITask> task = GetTaskAt(position);
    if (!task) break;
    if (RequestResume(task)) StartWorker();
  }
  return true;
}

void CTaskThreadPool::RemoveTask(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  tasks_.Remove(key);
}

void CTaskThreadPool::RemoveTaskObject(const std::shared_ptr<ITask>& task) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  for (uint64_t position = 0; position < tasks_.Size(); ++position) {
    if (tasks_.GetAt(position) == task) {
      tasks_.RemoveAt(position);
      return;
    }
  }
}

std::shared_ptr<ITask> CTaskThreadPool::GetTask(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  return tasks_.Get(key);
}

std::shared_ptr<ITask> CTaskThreadPool::GetTaskAt(uint64_t position) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  if (position >= tasks_.Size()) return nullptr;
  return tasks_.GetAt(position);
}

bool CTaskThreadPool::HasTask(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  return tasks_.IndexOf(key) != tasks_.kNone;
}

size_t CTaskThreadPool::GetTaskCount() {
  std::lock_guard<std::mutex> lock(tasksLock_);
  return tasks_.Size();
}

std::vector<std::wstring> CTaskThreadPool::GetTaskKeys() {
  std::lock_guard<std::mutex> lock(tasksLock_);
  return tasks_.Keys();
}

int32_t CTaskThreadPool::GetTaskState(const std::wstring& key) {
  std::shared_ptr<ITask> task = Find(key);
  return task ? task->GetState() : -1;
}

uint64_t CTaskThreadPool::GetRunnableCount() {
  return static_cast<uint64_t>(GetTaskCount()) - static_cast<uint64_t>(static_cast<int64_t>(counters_.Suspended()));
}

bool CTaskThreadPool::IsBusy(bool countSuspended) {
  return counters_.HasRunning() || (countSuspended && counters_.Suspended() > 0);
}

bool CTaskThreadPool::StartWorkers() {
  // As many as the limit leaves room for now; surplus starters end uncounted.
  for (int32_t room = counters_.Limit() - counters_.Running(); room > 0; --room) StartWorker();
  return false;
}

bool CTaskThreadPool::StartForWaiting() {
  int32_t room = counters_.Limit() - counters_.Running();
  int32_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(tasksLock_);
    for (uint64_t position = 0; position < tasks_.Size() && waiting < room; ++position)
      if (tasks_.GetAt(position)->HasState(TASK_WAITING)) ++waiting;
  }
  for (; waiting > 0; --waiting) StartWorker();
  return true;
}

void CTaskThreadPool::SetNotifyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(notifyLock_);
  notifyWindow_ = window;
}

void CTaskThreadPool::SetNotifyContext(std::shared_ptr<void> context) {
  std::lock_guard<std::mutex> lock(notifyLock_);
  notifyContext_ = std::move(context);
}

void CTaskThreadPool::PostNotify(UINT message, LPARAM lParam) {
  HWND window;
  std::shared_ptr<void> context;
  {
    std::lock_guard<std::mutex> lock(notifyLock_);
    window = notifyWindow_;
    context = notifyContext_;
  }
  if (window && IsWindow(window)) PostMessageW(window, message, reinterpret_cast<WPARAM>(context.get()), lParam);
}

std::shared_ptr<ITask> CTaskThreadPool::FindFirstTask(int32_t bits) {
  std::lock_guard<std::mutex> lock(tasksLock_);
  for (uint64_t position = 0; position < tasks_.Size(); ++position)
    if (tasks_.GetAt(position)->HasState(bits)) return tasks_.GetAt(position);
  return nullptr;
}

void CTaskThreadPool::StartWorker() {
  auto* worker = new WorkerThread;
  std::lock_guard<std::mutex> lock(workersLock_);
  try {
    worker->thread = std::thread([this, worker] {
      worker->handle.store(DuplicateCurrentThread());
      WorkerLoop();
    });
  } catch (...) {
    delete worker;
    throw;
  }
  workers_.push_back(worker);
}

void CTaskThreadPool::WorkerLoop() {
  if (counters_.OnWorkerStart()) {
    for (;;) {
      if (counters_.IsOverLimit()) break;
      if (std::shared_ptr<ITask> task = FindFirstTask(TASK_RESUMING)) {
        ResumeTaskThread(task);
        continue;
      }
      if (std::shared_ptr<ITask> task = FindFirstTask(TASK_WAITING)) {
        StartTask(task);
        continue;
      }
      break;
    }
    CStateUtil report = counters_.OnWorkerEnd();
    if (report.TestState(1)) PostNotify(WM_TASKPOOL_NONE_RUNNING, reinterpret_cast<LPARAM>(this));
    if (report.TestState(2)) PostNotify(WM_TASKPOOL_NONE_ALIVE, reinterpret_cast<LPARAM>(this));
    // A task added while this worker was counting itself out found the pool full: it is
    // picked up here, so it never waits for the next AddTask.
    if (!counters_.IsFull() && (FindFirstTask(TASK_WAITING) || FindFirstTask(TASK_RESUMING))) {
      try {
        StartWorker();
      } catch (const std::system_error&) {
        // No thread now: the next AddTask or start call tries again.
      }
    }
  }
  ReapWorkers();
}

void CTaskThreadPool::StartTask(const std::shared_ptr<ITask>& task) {
  // Only the worker that ran a task takes it out of the list: a running task stays listed, so
  // that cancelling reaches it and the pool's join waits for it.
  if (!ChangeStateIf(*task, TASK_WAITING, TASK_WAITING, TASK_RUNNING)) return;
  task->RunOnCurrentThread();
  if (!task->HasState(TASK_SUSPENDED)) RemoveTaskObject(task);
}

void CTaskThreadPool::JoinWorkers() {
  for (;;) {
    WorkerThread* worker;
    {
      std::lock_guard<std::mutex> lock(workersLock_);
      if (workers_.empty()) break;
      worker = workers_.front();
      workers_.erase(workers_.begin());
    }
    auto say = [](HANDLE h) {
      std::wstring line = L"线程取消： id " + std::to_wstring(GetThreadId(h)) + L"\n";
      OutputDebugStringW(line.c_str());
    };
    // A worker that has not made its handle yet is named once it has ended.
    HANDLE h = worker->handle.load();
    if (h) say(h);
    if (worker->thread.joinable()) worker->thread.join();
    if (!h) {
      h = worker->handle.load();
      if (h) say(h);
    }
    if (h) CloseHandle(h);
    delete worker;
  }
}

void CTaskThreadPool::ReapWorkers() {
  std::vector<WorkerThread*> ended;
  {
    std::lock_guard<std::mutex> lock(workersLock_);
    auto keep = std::stable_partition(workers_.begin(), workers_.end(), [](WorkerThread* w) {
      HANDLE h = w->handle.load();
      DWORD code = 0;
      return !(h && GetExitCodeThread(h, &code) && code != STILL_ACTIVE);
    });
    ended.assign(keep, workers_.end());
    workers_.erase(keep, workers_.end());
  }
  for (WorkerThread* worker : ended) {
    if (worker->thread.joinable()) worker->thread.join();
    CloseHandle(worker->handle.load());
    delete worker;
  }
}
