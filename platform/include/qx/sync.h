// Waitable kernel objects of the layer (events, semaphores, threads, processes) and the
// per-thread APC queues. One lock guards the state of every waitable object; a waiting thread
// sleeps on its own condition variable, on the process clock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qx/handles.h"

namespace qx::sync {

class ThreadState;

// The lock of every waitable object's state and of the APC queues.
std::mutex& Lock();

// A lock of the layer itself (on Windows it would be the kernel's): SuspendThread never leaves a
// thread stopped while it holds one. At most eight; registered once, when the lock is made.
void RegisterKernelLock(std::mutex& mutex);

class Waitable : public handles::Object {
 public:
  // Lock() held: whether a wait on the object would be satisfied now.
  virtual bool Signalled() const = 0;
  // Lock() held: a wait was satisfied by this object (auto-reset events reset, semaphores count).
  virtual void Acquire() {}
  // Lock() held: wakes every thread waiting on the object, after its state changed.
  void WakeWaiters();

 private:
  friend uint32_t WaitAny(const std::vector<std::shared_ptr<Waitable>>&, uint32_t, bool);
  std::vector<ThreadState*> waiters_;
};

// A thread of this process, as the layer sees it: signalled once the thread has ended.
class ThreadState : public Waitable {
 public:
  explicit ThreadState(uint32_t tid) : tid_(tid) {}
  bool Signalled() const override { return ended_; }
  uint32_t Tid() const { return tid_; }
  // False when the thread has ended; the call then never runs.
  bool QueueApc(std::function<void()> call);

  // SuspendThread/ResumeThread: the mutex orders them; count is the suspend count; held is 1
  // while the thread sits in the suspension signal handler, 2 when the handler found it inside a
  // kernel lock and returned (futex words).
  struct Suspension {
    std::mutex mutex;
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> held{0};
  } suspension;

 private:
  friend class ThreadExit;
  friend class Waitable;
  friend uint32_t WaitAny(const std::vector<std::shared_ptr<Waitable>>&, uint32_t, bool);
  friend std::shared_ptr<ThreadState> CurrentThread();
  const uint32_t tid_;
  bool ended_ = false;                      // Lock()
  std::deque<std::function<void()>> apcs_;  // Lock()
  std::condition_variable cv_;              // this thread sleeps on it
};

// The calling thread's state, made on first use; it is marked ended when the thread exits, after
// its thread_local destructors, and stays usable on the whole exit path (also at process exit).
std::shared_ptr<ThreadState> CurrentThread();

// Waits until one of the objects is signalled (its index; the lowest wins and only it is
// acquired), the time runs out (WAIT_TIMEOUT) or, when alertable, APCs are queued to the
// calling thread (they run, outside the lock, and the answer is WAIT_IO_COMPLETION).
// No objects: a sleep. timeoutMs 0xFFFFFFFF waits without limit.
uint32_t WaitAny(const std::vector<std::shared_ptr<Waitable>>& objects, uint32_t timeoutMs, bool alertable);

}  // namespace qx::sync
