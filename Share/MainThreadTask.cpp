#include "MainThreadTask.h"

#include <atomic>

namespace {

std::atomic<int> g_nextId{0};

int NextId() { return ++g_nextId; }

WPARAM OwnerParam(int ownerId) { return static_cast<WPARAM>(static_cast<INT_PTR>(ownerId)); }

}  // namespace

int MainThreadTaskRecord::Invoke() {
  if (kind == 0 && object) return object->Execute(message, wParam, lParam);
  if (kind == 1 && callable) return callable(message, wParam, lParam);
  return 0;
}

CMgrMainThreadTask::CMgrMainThreadTask() : id_(NextId()) {
  CMainThreadDispatcher::Instance().RegisterOwner(this, true);
}

CMgrMainThreadTask::~CMgrMainThreadTask() {
  CMainThreadDispatcher::Instance().RegisterOwner(this, false);
  std::lock_guard<std::mutex> lock(lock_);
  // Leftovers run here, under the lock: such a task must not queue work on this owner.
  for (auto& [id, record] : pending_) {
    record->Invoke();
    delete record;
  }
  pending_.clear();
  for (auto& [id, record] : taken_) delete record;
  taken_.clear();
}

int CMgrMainThreadTask::RunFunction(MainThreadCallable callable, UINT message, WPARAM wParam, LPARAM lParam,
                                    bool wait) {
  auto* record = new MainThreadTaskRecord{};
  record->kind = 1;
  record->callable = std::move(callable);
  return Queue(record, message, wParam, lParam, wait);
}

int CMgrMainThreadTask::RunTask(std::shared_ptr<IMainThreadTask> task, UINT message, WPARAM wParam, LPARAM lParam,
                                bool wait) {
  auto* record = new MainThreadTaskRecord{};
  record->kind = 0;
  record->object = std::move(task);
  return Queue(record, message, wParam, lParam, wait);
}

int CMgrMainThreadTask::Queue(MainThreadTaskRecord* record, UINT message, WPARAM wParam, LPARAM lParam, bool wait) {
  const int taskId = NextId();
  record->owner = this;
  record->taskId = taskId;
  record->message = message, record->wParam = wParam, record->lParam = lParam;
  record->wait = wait;
  {
    std::lock_guard<std::mutex> lock(lock_);
    pending_[taskId] = record;
  }
  CMainThreadDispatcher::Instance().Dispatch(id_, record, wait);
  return taskId;
}

bool CMgrMainThreadTask::IsPending(int taskId) {
  std::lock_guard<std::mutex> lock(lock_);
  return pending_.count(taskId) != 0;
}

bool CMgrMainThreadTask::Finish(int taskId) {
  MainThreadTaskRecord* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (auto it = pending_.find(taskId); it != pending_.end()) record = it->second;
    if (auto it = taken_.find(taskId); it != taken_.end()) record = it->second;
    pending_.erase(taskId);
    taken_.erase(taskId);
  }
  delete record;
  return true;
}

int CMgrMainThreadTask::TakePending(int taskId) {
  std::lock_guard<std::mutex> lock(lock_);
  if (auto it = pending_.find(taskId); it != pending_.end()) {
    taken_[taskId] = it->second;
    pending_.erase(it);
  }
  return 0;
}

size_t CMgrMainThreadTask::PendingCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return pending_.size();
}

bool CMgrMainThreadTask::ClearAll() {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& [id, record] : pending_) delete record;
  for (auto& [id, record] : taken_) delete record;
  pending_.clear();
  taken_.clear();
  return true;
}

bool CMgrMainThreadTask::PendingIdOf(const MainThreadTaskRecord* record, int* taskId) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& [id, r] : pending_) {
    if (r == record) {
      *taskId = id;
      return true;
    }
  }
  return false;
}

CMainThreadDispatcher& CMainThreadDispatcher::Instance() {
  static CMainThreadDispatcher instance;
  return instance;
}

CMainThreadDispatcher::CMainThreadDispatcher() : uiThreadId_(GetCurrentThreadId()) {}

void CMainThreadDispatcher::SetWindow(HWND window) {
  std::lock_guard<std::mutex> lock(lock_);
  window_ = window;
}

HWND CMainThreadDispatcher::GetWindow() {
  std::lock_guard<std::mutex> lock(lock_);
  return window_;
}

void CMainThreadDispatcher::RegisterOwner(CMgrMainThreadTask* owner, bool add) {
  std::lock_guard<std::mutex> lock(lock_);
  if (add)
    owners_[owner->GetId()] = owner;
  else
    owners_.erase(owner->GetId());
}

CMgrMainThreadTask* CMainThreadDispatcher::FindOwner(int ownerId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = owners_.find(ownerId);
  return it == owners_.end() ? nullptr : it->second;
}

void CMainThreadDispatcher::Dispatch(int ownerId, MainThreadTaskRecord* record, bool wait) {
  const DWORD self = GetCurrentThreadId();
  HWND window = GetWindow();
  if (!window && !wait) {
    // Checked again under the lock: a window set meanwhile (and its flush) must not be missed.
    std::unique_lock<std::mutex> lock(lock_);
    window = window_;
    if (!window) {
      pending_[ownerId][record->taskId] = record;
      return;
    }
  }
  if (!window && self == uiThreadId_) {
    // Waited for on the UI thread before any window: run it now. An owner that is not
    // registered is being destroyed and runs the record itself.
    if (CMgrMainThreadTask* owner = FindOwner(ownerId)) {
      const int taskId = record->taskId;
      record->Invoke();
      owner->Finish(taskId);
    }
    return;
  }
  while (!window) {
    Sleep(100);
    window = GetWindow();
  }
  if (wait)
    SendMessageW(window, WM_MAIN_THREAD_TASK, OwnerParam(ownerId), reinterpret_cast<LPARAM>(record));
  else
    PostMessageW(window, WM_MAIN_THREAD_TASK, OwnerParam(ownerId), reinterpret_cast<LPARAM>(record));
}

void CMainThreadDispatcher::QueuePending(int ownerId, MainThreadTaskRecord* record) {
  std::lock_guard<std::mutex> lock(lock_);
  pending_[ownerId][record->taskId] = record;
}

void CMainThreadDispatcher::FlushPending() {
  std::map<int, std::map<int, MainThreadTaskRecord*>> queued;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!window_) return;
    queued.swap(pending_);
  }
  for (auto& [ownerId, records] : queued) {
    CMgrMainThreadTask* owner = FindOwner(ownerId);
    if (!owner) continue;
    for (auto& [taskId, record] : records) {
      int id;
      if (owner->PendingIdOf(record, &id)) Dispatch(ownerId, record, record->wait);
    }
  }
}

void CMainThreadDispatcher::OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_MAIN_THREAD_TASK || window != GetWindow()) return;
  CMgrMainThreadTask* owner = FindOwner(static_cast<int>(wParam));
  if (!owner) return;
  auto* record = reinterpret_cast<MainThreadTaskRecord*>(lParam);
  int taskId;
  if (!owner->PendingIdOf(record, &taskId)) return;  // cleared or run already: not read
  record->Invoke();
  owner->Finish(taskId);
}
