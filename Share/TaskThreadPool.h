// The worker task pool: keyed ITask objects run on worker threads started on demand, up to a
// thread limit, with cancel, suspend and resume.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StateUtil.h"

#define WM_TASKPOOL_NONE_RUNNING 1956
#define WM_TASKPOOL_NONE_ALIVE 1957

enum TaskState : int32_t {
  TASK_WAITING = 1,
  TASK_RUNNING = 2,
  TASK_CANCELING = 4,
  TASK_CANCELED = 8,
  TASK_SUSPENDING = 16,
  TASK_SUSPENDED = 32,
  TASK_RESUMING = 64,
  TASK_RESUMED = 128,
};

class ITask {
 public:
  ITask() = default;
  // Closes the handle of the thread that ran the task last.
  virtual ~ITask();
  ITask(const ITask&) = delete;
  ITask& operator=(const ITask&) = delete;

  virtual bool Run() = 0;
  // Asks a running body to return early; also called on tasks that never ran, and repeatedly.
  virtual bool Stop() = 0;
  virtual bool StopEx(uint32_t value) {
    (void)value;
    return true;
  }

  bool HasState(int32_t bits) const { return (state_.load() & bits) == bits; }
  int32_t AddState(int32_t bits) { return state_.fetch_or(bits) | bits; }
  int32_t ClearState(int32_t bits) { return state_.fetch_and(~bits) & ~bits; }
  void SetState(int32_t state) { state_.store(state); }
  int32_t GetState() const { return state_.load(); }
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  void SetThreadHandle(HANDLE thread) { thread_.store(thread); }
  // Runs the body on this thread, keeping a real handle of the thread for suspension.
  void RunOnCurrentThread();
  void SuspendRunThread();
  bool ResumeRunThread();

 private:
  std::mutex lock_;
  std::atomic<int32_t> state_{TASK_WAITING};
  std::atomic<HANDLE> thread_{INVALID_HANDLE_VALUE};
};

// Values in insertion order with an ordered index of their keys. No lock of its own.
template <class KEY, class VALUE>
class QNVector {
 public:
  static constexpr uint64_t kNone = 0xFFFFFFFFull;

  void Set(const KEY& key, const VALUE& value) {
    auto found = index_.find(key);
    if (found != index_.end()) {
      values_[found->second] = value;
      return;
    }
    values_.push_back(value);
    index_[key] = values_.size() - 1;
  }
  VALUE& Get(const KEY& key) {
    auto found = index_.find(key);
    if (found == index_.end()) throw L"call QNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key";
    return values_[found->second];
  }
  uint64_t IndexOf(const KEY& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? kNone : found->second;
  }
  void RemoveAt(uint64_t position) {
    if (position >= values_.size()) return;
    std::vector<KEY> gone;
    for (auto& [key, at] : index_) {
      if (at == position)
        gone.push_back(key);
      else if (at > position)
        --at;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
    for (const KEY& key : gone) index_.erase(key);
  }
  void Remove(const KEY& key) {
    uint64_t position = IndexOf(key);
    if (position != kNone) RemoveAt(position);
  }
  void Clear() {
    std::vector<VALUE>().swap(values_);
    std::map<KEY, uint64_t>().swap(index_);
  }
  std::vector<KEY> Keys() const {
    std::vector<KEY> keys;
    keys.reserve(index_.size());
    for (const auto& entry : index_) keys.push_back(entry.first);
    return keys;
  }
  VALUE& GetAt(uint64_t position) { return values_[position]; }
  size_t Size() const { return values_.size(); }

 private:
  std::vector<VALUE> values_;
  std::map<KEY, uint64_t> index_;
};

class CTaskThreadPool {
 public:
  // Live and running workers and the thread limit; each operation under the lock.
  class WorkerCounters {
   public:
    void SetLimit(int32_t limit);
    bool IsFull();
    bool IsOverLimit();
    int32_t Limit();
    int32_t Running();
    int32_t Suspended();
    bool HasRunning();
    // A starting worker counts itself in only while running < limit; false: it ends uncounted.
    bool OnWorkerStart();
    CStateUtil OnWorkerEnd();
    CStateUtil OnResume();
    CStateUtil OnSuspend();

   private:
    // Lock held: bit 1 when no worker runs, bit 2 when none is alive.
    CStateUtil Report();
    std::mutex lock_;
    int32_t live_ = 0;     // lock_
    int32_t running_ = 0;  // lock_
    int32_t limit_ = 1;    // lock_
  };

  CTaskThreadPool();
  explicit CTaskThreadPool(int32_t limit);
  ~CTaskThreadPool();
  CTaskThreadPool(const CTaskThreadPool&) = delete;
  CTaskThreadPool& operator=(const CTaskThreadPool&) = delete;

  void SetMaxThreads(int32_t n);
  void AddTask(const std::wstring& key, std::shared_ptr<ITask> task, bool noStart = false);
  bool CancelTask(const std::wstring& key);
  bool CancelTask(const std::wstring& key, uint32_t value);
  bool CancelAll(bool join);
  bool CancelAll(bool join, uint32_t value);
  bool SuspendTask(const std::wstring& key);
  bool ResumeTask(const std::wstring& key);
  bool SuspendAll();
  bool ResumeAll();
  void RemoveTask(const std::wstring& key);
  void RemoveTaskObject(const std::shared_ptr<ITask>& task);
  // Throws the list's wide text for an absent key.
  std::shared_ptr<ITask> GetTask(const std::wstring& key);
  std::shared_ptr<ITask> GetTaskAt(uint64_t position);
  bool HasTask(const std::wstring& key);
  size_t GetTaskCount();
  std::vector<std::wstring> GetTaskKeys();
  int32_t GetTaskState(const std::wstring& key);
  uint64_t GetRunnableCount();
  bool IsBusy(bool countSuspended);
  bool StartWorkers();
  bool StartForWaiting();
  void SetNotifyWindow(HWND window);
  void SetNotifyContext(std::shared_ptr<void> context);

 private:
  // A worker: its thread and the real handle it made of itself when it started (null until then).
  struct WorkerThread {
    std::thread thread;
    std::atomic<HANDLE> handle{nullptr};
  };

  std::shared_ptr<ITask> Find(const std::wstring& key);
  std::shared_ptr<ITask> FindFirstTask(int32_t bits);
  void StartWorker();
  void WorkerLoop();
  void StartTask(const std::shared_ptr<ITask>& task);
  bool CancelKey(const std::wstring& key, bool withValue, uint32_t value);
  bool RequestCancel(const std::shared_ptr<ITask>& task);
  void FinishCancel(const std::shared_ptr<ITask>& task, bool withValue, uint32_t value);
  bool CancelAllTasks(bool join, bool withValue, uint32_t value);
  void JoinWorkers();
  void ReapWorkers();
  bool RequestSuspend(const std::shared_ptr<ITask>& task);
  void SuspendTaskThread(const std::shared_ptr<ITask>& task);
  bool RequestResume(const std::shared_ptr<ITask>& task);
  void ResumeTaskThread(const std::shared_ptr<ITask>& task);
  void PostNotify(UINT message, LPARAM lParam);

  std::mutex workersLock_;
  std::vector<WorkerThread*> workers_;  // workersLock_
  WorkerCounters counters_;
  QNVector<std::wstring, std::shared_ptr<ITask>> tasks_;  // tasksLock_
  std::mutex tasksLock_;
  std::mutex notifyLock_;
  HWND notifyWindow_ = nullptr;          // notifyLock_
  std::shared_ptr<void> notifyContext_;  // notifyLock_
};
