#include "TaskScheduler.h"

#include <algorithm>
#include <stdexcept>

namespace task_scheduler {

Context::~Context() {
  for (auto& f : futures_)
    if (f.valid()) f.wait();
}

void Context::Wait() {
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(lock_);
    finished_.wait(lock, [this] { return status_.load() == 2 || withdrawn_; });
    error.swap(exception_);
  }
  if (error) std::rethrow_exception(error);
}

void Context::AddFuture(std::shared_future<int> future) {
  std::lock_guard<std::mutex> lock(lock_);
  futures_.push_back(std::move(future));
}

bool Context::BeginRun() {
  std::lock_guard<std::mutex> lock(lock_);
  if (withdrawn_) return false;
  status_.store(1);
  return true;
}

void Context::Finish(int32_t result, std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(lock_);
  result_ = result;
  exception_ = std::move(error);
  status_.store(2);
  finished_.notify_all();
}

void Context::Withdraw() {
  std::lock_guard<std::mutex> lock(lock_);
  if (status_.load() != 0) return;
  withdrawn_ = true;
  finished_.notify_all();
}

void Semaphore::Create(LONG maximum, LONG initial) {
  std::lock_guard<std::mutex> lock(lock_);
  CloseLocked();
  expected_.store(maximum - initial);
  handle_ = CreateSemaphoreW(nullptr, initial, maximum, nullptr);
  if (!handle_) {
    expected_.store(0);
    throw std::runtime_error("Failed to call Function: ::CreateSemaphoreW error: " + std::to_string(GetLastError()));
  }
}

void Semaphore::Release() {
  std::lock_guard<std::mutex> lock(lock_);
  if (handle_ && !ReleaseSemaphore(handle_, 1, nullptr)) CloseLocked();  // at its maximum
}

void Semaphore::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  CloseLocked();
}

void Semaphore::CloseLocked() {
  if (!handle_) return;
  // Whoever still waits for signals gets them all.
  for (int32_t i = expected_.load(); i > 0; --i) ReleaseSemaphore(handle_, 1, nullptr);
  expected_.store(0);
  CloseHandle(handle_);
  handle_ = nullptr;
}

bool Semaphore::IsOpen() {
  std::lock_guard<std::mutex> lock(lock_);
  return handle_ != nullptr;
}

void Semaphore::WaitAll() {
  HANDLE own = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!handle_) return;
    // A duplicate, so that Close never takes the handle away from under the wait.
    if (!DuplicateHandle(GetCurrentProcess(), handle_, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return;
  }
  while (expected_.load() > 0) {
    if (WaitForSingleObject(own, INFINITE) != WAIT_OBJECT_0) {
      Close();
      break;
    }
    if (expected_.fetch_sub(1) <= 1) break;
  }
  CloseHandle(own);
}

Scheduler::Scheduler(uint32_t standingWorkers) : standing_(standingWorkers) {
  if (standing_ == 0) return;
  try {
    gate_.Create(static_cast<LONG>(standing_), 0);
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      for (uint32_t i = 0; i < standing_; ++i) StartWorkerLocked();
    }
    gate_.WaitAll();
  } catch (...) {
    StopAll();
    throw;
  }
}

Scheduler::~Scheduler() {
  StopAll();
  gate_.Close();
  // Contexts wait for their futures as they go: not under the map lock.
  std::unordered_map<std::string, std::shared_ptr<Context>> tasks;
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    tasks.swap(tasks_);
  }
}

void Scheduler::StartWorkerLocked() {
  workers_.emplace_back([this] { WorkerLoop(); });
}

std::shared_ptr<Context> Scheduler::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(mapLock_);
  auto found = tasks_.find(id);
  return found == tasks_.end() ? nullptr : found->second;
}

Error Scheduler::AddTask(std::shared_ptr<TopTask> task) {
  Error error;
  std::lock_guard<std::mutex> mapLock(mapLock_);
  auto found = tasks_.find(task->id);
  if (found != tasks_.end() && found->second->Status() != 2) {
    error.code = 1;
    return error;
  }
  auto context = std::make_shared<Context>(task);
  if (stop_.load()) {
    // Added while or after the scheduler stops (a callable's sub-task): it never runs, and
    // waiting for it returns.
    context->SetState(1);
    context->Withdraw();
    tasks_[task->id] = std::move(context);
    return error;
  }
  bool start = idle_.load() == 0;
  // The gate exists before anything is queued: when it cannot be made, nothing is left behind.
  if (start) gate_.Create(1, 0);
  {
    std::lock_guard<std::mutex> queueLock(queueLock_);
    queue_.push_back(task);
    if (start) {
      try {
        StartWorkerLocked();
      } catch (...) {
        queue_.pop_back();  // no worker can have taken it: the queue lock was held throughout
        throw;
      }
    }
  }
  queueSignal_.notify_one();
  if (start) {
    gate_.WaitAll();
    SwitchToThread();
  }
  tasks_[task->id] = std::move(context);
  return error;
}

Error Scheduler::AddTopTask(const std::string& id, std::function<int32_t(std::shared_ptr<Context>)> callable) {
  return AddTask(std::make_shared<TopTask>(TopTask{id, std::move(callable)}));
}

Error Scheduler::AddTaskNewId(std::function<int32_t(std::shared_ptr<Context>)> callable) {
  return AddTopTask(NewTaskId(), std::move(callable));
}

Error Scheduler::StopTask(const std::string& id) {
  Error error;
  if (std::shared_ptr<Context> context = Find(id))
    context->SetState(1);
  else
    error.code = 2;
  return error;
}

Error Scheduler::QueryTask(const std::string& id, bool& finished) {
  Error error;
  if (std::shared_ptr<Context> context = Find(id)) {
    finished = context->Status() == 2;
  } else {
    finished = true;
    error.code = 2;
  }
  return error;
}

Error Scheduler::WaitTask(const std::string& id) {
  Error error;
  if (std::shared_ptr<Context> context = Find(id))
    context->Wait();
  else
    error.code = 2;
  return error;
}

void Scheduler::StopAll() {
  stop_.store(true);
  {
    std::lock_guard<std::mutex> lock(mapLock_);
    for (auto& [id, context] : tasks_) {
      context->SetState(1);
      context->Withdraw();
    }
  }
  gate_.Close();
  // The list is taken over at once: a worker that no longer finds its entry just ends, and
  // every taken worker is joined here exactly once.
  for (;;) {
    std::vector<std::thread> taken;
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      taken.swap(workers_);
    }
    if (taken.empty()) break;
    for (auto& worker : taken) {
      gate_.Close();
      {
        std::lock_guard<std::mutex> lock(queueLock_);
        queueSignal_.notify_all();
      }
      if (worker.get_id() == std::this_thread::get_id())
        worker.detach();  // StopAll from a callable: this worker ends when it returns
      else if (worker.joinable())
        worker.join();
    }
  }
}

void Scheduler::WorkerLoop() {
  for (;;) {
    if (stop_.load()) {
      gate_.Release();  // AddTask may be waiting for this worker
      return;
    }
    std::unique_lock<std::mutex> queueLock(queueLock_);
    if (queue_.empty() && workers_.size() > standing_) {
      auto self = std::find_if(workers_.begin(), workers_.end(),
                               [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
      if (self != workers_.end()) {
        self->detach();
        workers_.erase(self);
      }
      gate_.Release();
      return;
    }
    if (queue_.empty()) {
      ++idle_;
      gate_.Release();
      queueSignal_.wait(queueLock, [this] { return !queue_.empty() || stop_.load(); });
      --idle_;
      if (queue_.empty()) return;
    } else {
      gate_.Release();
    }
    std::shared_ptr<TopTask> task = std::move(queue_.front());
    queue_.pop_front();
    queueLock.unlock();

    std::shared_ptr<Context> context;
    {
      std::lock_guard<std::mutex> mapLock(mapLock_);
      auto found = tasks_.find(task->id);
      if (found != tasks_.end()) context = found->second;
    }
    // Only the context made for this very task runs it.
    if (!context || context->task_ != task || !context->BeginRun()) continue;
    int32_t result = 0;
    std::exception_ptr error;
    try {
      result = task->callable(context);
    } catch (...) {
      error = std::current_exception();
    }
    context->Finish(result, std::move(error));
  }
}

std::string NewTaskId() {
  UUID uuid{};
  if (UuidCreate(&uuid) == RPC_S_UUID_NO_ADDRESS) return std::string();
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&uuid, &text) == RPC_S_OUT_OF_MEMORY || !text) return std::string();
  std::string id(reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
  return id;
}

}  // namespace task_scheduler

std::unique_ptr<task_scheduler::Scheduler> MakeTaskScheduler() {
  return std::make_unique<task_scheduler::Scheduler>(0);
}
