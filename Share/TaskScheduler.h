// The task scheduler: callables on worker threads started on demand, keyed by an id text, each
// with a shared context whose state asks it to stop.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace task_scheduler {

class Context;

struct TopTask {
  std::string id;
  std::function<int32_t(std::shared_ptr<Context>)> callable;
};

class Context {
 public:
  explicit Context(std::shared_ptr<TopTask> task) : task_(std::move(task)) {}
  // Waits for the work the task started (its futures).
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The control state: 0 go on, 1 stop requested.
  int32_t GetState() const { return state_.load(); }
  void SetState(int32_t state) { state_.store(state); }
  // Until the task has finished (or will never run), then rethrows its exception once.
  void Wait();
  // Work the task started; kept, and waited for, as long as the context lives.
  void AddFuture(std::shared_future<int> future);

 private:
  friend class Scheduler;
  // Status 0 queued, 1 running, 2 finished.
  int32_t Status() const { return status_.load(); }
  // Under the lock: false when the task was withdrawn; otherwise it is now running.
  bool BeginRun();
  void Finish(int32_t result, std::exception_ptr error);
  // A queued task that will never run (the scheduler stopped): its waiters return.
  void Withdraw();

  std::shared_ptr<TopTask> task_;
  std::atomic<int32_t> status_{0};
  std::atomic<int32_t> state_{0};
  std::mutex lock_;
  int32_t result_ = 0;
  std::condition_variable finished_;
  std::exception_ptr exception_;
  bool withdrawn_ = false;                        // lock_
  std::vector<std::shared_future<int>> futures_;  // lock_
};

struct Error {
  const char* messages[3] = {"None Error", "ID Exists", "ID Not Exists"};
  int32_t code = 0;
  const char* Message() const { return code >= 0 && code < 3 ? messages[code] : ""; }
};

// The start gate: a creator waits until the expected number of workers signalled.
class Semaphore {
 public:
  Semaphore() = default;
  ~Semaphore() { Close(); }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Throws std::runtime_error when the semaphore cannot be made.
  void Create(LONG maximum, LONG initial);
  void Release();
  void Close();
  void WaitAll();
  bool IsOpen();

 private:
  void CloseLocked();
  // Workers release under the queue lock while the creator and StopAll work under other locks.
  std::mutex lock_;
  HANDLE handle_ = nullptr;  // lock_
  std::atomic<int32_t> expected_{0};
};

class Scheduler {
 public:
  explicit Scheduler(uint32_t standingWorkers);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  Error AddTask(std::shared_ptr<TopTask> task);
  Error AddTopTask(const std::string& id, std::function<int32_t(std::shared_ptr<Context>)> callable);
  Error AddTaskNewId(std::function<int32_t(std::shared_ptr<Context>)> callable);
  Error StopTask(const std::string& id);
  Error QueryTask(const std::string& id, bool& finished);
  Error WaitTask(const std::string& id);
  void StopAll();

 private:
  // The context stored under the id, or null.
  std::shared_ptr<Context> Find(const std::string& id);
  void WorkerLoop();
  // Queue lock held: a new worker in the list.
  void StartWorkerLocked();

  std::unordered_map<std::string, std::shared_ptr<Context>> tasks_;  // mapLock_
  std::deque<std::shared_ptr<TopTask>> queue_;                       // queueLock_
  const uint32_t standing_;
  std::vector<std::thread> workers_;  // queueLock_
  std::mutex queueLock_;
  std::mutex mapLock_;
  std::condition_variable queueSignal_;
  std::atomic<int32_t> idle_{0};
  Semaphore gate_;
  std::atomic<bool> stop_{false};
};

// A new UUID text in small letters (8-4-4-4-12); empty when none can be made.
std::string NewTaskId();

}  // namespace task_scheduler

std::unique_ptr<task_scheduler::Scheduler> MakeTaskScheduler();
