// Events, semaphores, thread handles, waits and APCs.
#include "qx/sync.h"

#include <pthread.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "qx/clock.h"
#include "qx/faults.h"

namespace qx::sync {

std::mutex& Lock() {
  static auto* mutex = [] {
    auto* m = new std::mutex;  // outlives static destructors of threads still waiting
    RegisterKernelLock(*m);
    return m;
  }();
  return *mutex;
}

void Waitable::WakeWaiters() {
  for (ThreadState* t : waiters_) t->cv_.notify_one();
}

bool ThreadState::QueueApc(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(Lock());
  if (ended_) return false;
  apcs_.push_back(std::move(call));
  cv_.notify_one();
  return true;
}

// The calling thread's state sits behind a pthread key rather than in a thread_local: key
// destructors run after every thread_local destructor, and the main thread's never run, so the
// state stays alive for whatever runs on a thread's or the process's exit path (thread_local and
// static destructors that wait or queue). The key's destructor marks the thread ended; queued
// APCs are dropped, as Windows does.
class ThreadExit {
 public:
  static pthread_key_t Key() {
    static const pthread_key_t key = [] {
      pthread_key_t k;
      if (pthread_key_create(&k, &ThreadExit::OnEnd) != 0) std::abort();
      return k;
    }();
    return key;
  }

 private:
  static void OnEnd(void* slot) {
    std::unique_ptr<std::shared_ptr<ThreadState>> state(static_cast<std::shared_ptr<ThreadState>*>(slot));
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(Lock());
    (*state)->ended_ = true;
    dropped.swap((*state)->apcs_);
    (*state)->WakeWaiters();
  }
};

std::shared_ptr<ThreadState> CurrentThread() {
  const pthread_key_t key = ThreadExit::Key();
  auto* state = static_cast<std::shared_ptr<ThreadState>*>(pthread_getspecific(key));
  if (!state) {
    state = new std::shared_ptr<ThreadState>(std::make_shared<ThreadState>(GetCurrentThreadId()));
    pthread_setspecific(key, state);
  }
  return *state;
}

uint32_t WaitAny(const std::vector<std::shared_ptr<Waitable>>& objects, uint32_t timeoutMs, bool alertable) {
  std::shared_ptr<ThreadState> self = CurrentThread();
  std::unique_lock<std::mutex> lock(Lock());
  for (const auto& o : objects) o->waiters_.push_back(self.get());
  uint32_t result = WAIT_TIMEOUT;
  clock::WaitFor(lock, self->cv_, timeoutMs, [&] {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->Signalled()) {
        objects[i]->Acquire();
        result = WAIT_OBJECT_0 + static_cast<uint32_t>(i);
        return true;
      }
    }
    if (alertable && !self->apcs_.empty()) {
      result = WAIT_IO_COMPLETION;
      return true;
    }
    return false;
  });
  for (const auto& o : objects) {
    auto& w = o->waiters_;
    w.erase(std::find(w.begin(), w.end(), self.get()));
  }
  if (result == WAIT_IO_COMPLETION) {
    // Every queued call runs, those queued by the calls themselves included.
    while (!self->apcs_.empty()) {
      std::function<void()> call = std::move(self->apcs_.front());
      self->apcs_.pop_front();
      lock.unlock();
      call();
      lock.lock();
    }
  }
  return result;
}

}  // namespace qx::sync

namespace {

using qx::sync::Waitable;

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

class Event : public Waitable {
 public:
  Event(bool manual, bool initial) : manual_(manual), signalled_(initial) {}
  bool Signalled() const override { return signalled_; }
  void Acquire() override {
    if (!manual_) signalled_ = false;
  }
  void Set(bool on) {
    signalled_ = on;
    if (on) WakeWaiters();
  }

 private:
  const bool manual_;
  bool signalled_;
};

class Semaphore : public Waitable {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool Signalled() const override { return count_ > 0; }
  void Acquire() override { --count_; }
  // Lock() held.
  bool Release(LONG n, LONG* previous) {
    if (n > max_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    WakeWaiters();
    return true;
  }

 private:
  LONG count_;
  const LONG max_;
};

template <class T>
std::shared_ptr<T> Object(HANDLE h) {
  auto o = qx::handles::Get<T>(h);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

std::shared_ptr<Waitable> WaitableOf(HANDLE h) {
  if (h == kCurrentThread) return qx::sync::CurrentThread();
  return qx::handles::Get<Waitable>(h);
}

DWORD Wait(DWORD count, const HANDLE* handles, DWORD ms, BOOL alertable) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto o = WaitableOf(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return qx::sync::WaitAny(objects, ms, alertable != FALSE);
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  if (lpName && *lpName) {  // named events come with their first user
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return qx::handles::Insert(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
  auto e = Object<Event>(hEvent);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  e->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto e = Object<Event>(hEvent);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  e->Set(false);
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (lpName && *lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (auto e = qx::faults::Hit("CreateSemaphoreW")) {
    SetLastError(*e);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return qx::handles::Insert(std::make_shared<Semaphore>(lInitialCount, lMaximumCount));
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto s = Object<Semaphore>(hSemaphore);
  if (!s) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (!s->Release(lReleaseCount, lpPreviousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) { return Wait(1, &hHandle, dwMilliseconds, FALSE); }

DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
  return Wait(1, &hHandle, dwMilliseconds, bAlertable);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable) {
  if (bWaitAll) {  // no caller waits for all
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return Wait(nCount, lpHandles, dwMilliseconds, bAlertable);
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
  return qx::sync::WaitAny({}, dwMilliseconds, bAlertable != FALSE) == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess || !lpTargetHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<qx::handles::Object> object;
  if (hSourceHandle == kCurrentThread)
    object = qx::sync::CurrentThread();
  else
    object = qx::handles::Lookup(hSourceHandle);
  if (!object || !object->ClosableByCloseHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = qx::handles::Insert(object);
  if ((dwOptions & DUPLICATE_CLOSE_SOURCE) && hSourceHandle != kCurrentThread) CloseHandle(hSourceHandle);
  return TRUE;
}

DWORD GetThreadId(HANDLE Thread) {
  auto t = std::dynamic_pointer_cast<qx::sync::ThreadState>(WaitableOf(Thread));
  if (t) return t->Tid();
  auto o = qx::handles::Lookup(Thread);
  // A child's hThread stands for its main thread: its id is the pid.
  if (o) return GetProcessId(Thread);
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = std::dynamic_pointer_cast<qx::sync::ThreadState>(WaitableOf(hThread));
  if (!t) return GetExitCodeProcess(hThread, lpExitCode);
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  if (lpExitCode) *lpExitCode = t->Signalled() ? 0 : STILL_ACTIVE;
  return TRUE;
}

DWORD QueueUserAPC(PAPCFUNC pfnAPC, HANDLE hThread, ULONG_PTR dwData) {
  auto t = std::dynamic_pointer_cast<qx::sync::ThreadState>(WaitableOf(hThread));
  if (!t || !pfnAPC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!t->QueueApc([pfnAPC, dwData] { pfnAPC(dwData); })) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  return 1;
}
