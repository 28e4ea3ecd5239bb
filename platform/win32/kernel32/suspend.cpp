// Thread suspension and yielding.
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "qx/sync.h"
#include "textout.h"

using qx::sync::ThreadState;
using qx::text::Fail;

namespace {

constexpr DWORD kMaximumSuspendCount = 127;
constexpr DWORD kFailed = static_cast<DWORD>(-1);

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

int* Word(std::atomic<int32_t>& a) { return reinterpret_cast<int*>(&a); }

// Sleeps while the word still holds `value` (at most `limit` when given); a signal or a
// spurious wake just returns.
void FutexWait(std::atomic<int32_t>& word, int32_t value, const timespec* limit = nullptr) {
  syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, value, limit, nullptr, 0);
}

void FutexWake(std::atomic<int32_t>& word) {
  syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

int SuspendSignal() { return SIGRTMIN + 2; }

std::atomic<std::mutex*> g_kernelLocks[8];

// Whether the calling thread is inside one of the layer's own locks. glibc records the owner's
// tid apart from the lock word, so a lock word set without an owner is a lock being taken or
// given back just now: counted as inside too (when it is another thread's, the suspender only
// asks once more).
bool InKernelLock() {
  const int self = static_cast<int>(syscall(SYS_gettid));
  for (auto& slot : g_kernelLocks) {
    std::mutex* m = slot.load();
    if (!m) continue;
    pthread_mutex_t* p = m->native_handle();
    int word = __atomic_load_n(&p->__data.__lock, __ATOMIC_RELAXED);
    int owner = __atomic_load_n(&p->__data.__owner, __ATOMIC_RELAXED);
    if (word != 0 && (owner == self || owner == 0)) return true;
  }
  return false;
}

// Only atomics, futex calls and reads of lock owners here: the thread may have been stopped
// anywhere.
void OnSuspendSignal(int, siginfo_t* info, void*) {
  if (info->si_code != SI_QUEUE || !info->si_value.sival_ptr) return;
  int saved = errno;
  auto* s = static_cast<ThreadState::Suspension*>(info->si_value.sival_ptr);
  // A signal sent again after a late answer finds nothing to do.
  if (s->count.load() <= 0) {
    errno = saved;
    return;
  }
  if (InKernelLock()) {
    // Stopped inside the layer, every other thread could hang on it: the suspender asks again.
    s->held.store(2);
    FutexWake(s->held);
    errno = saved;
    return;
  }
  s->held.store(1);
  FutexWake(s->held);
  for (int32_t c = s->count.load(); c > 0; c = s->count.load()) FutexWait(s->count, c);
  s->held.store(0);
  FutexWake(s->held);
  errno = saved;
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnSuspendSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SuspendSignal(), &sa, nullptr);
  });
}

std::shared_ptr<ThreadState> ThreadOf(HANDLE h) {
  if (h == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))) return qx::sync::CurrentThread();
  return qx::handles::Get<ThreadState>(h);
}

bool Queue(const ThreadState& t, void* value) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = SuspendSignal();
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  info.si_value.sival_ptr = value;
  return syscall(SYS_rt_tgsigqueueinfo, getpid(), t.Tid(), SuspendSignal(), &info) == 0;
}

}  // namespace

namespace qx::sync {

void RegisterKernelLock(std::mutex& mutex) {
  for (auto& slot : g_kernelLocks) {
    std::mutex* none = nullptr;
    if (slot.compare_exchange_strong(none, &mutex)) return;
  }
}

}  // namespace qx::sync

DWORD SuspendThread(HANDLE hThread) {
  std::shared_ptr<ThreadState> t = ThreadOf(hThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, kFailed);
  InstallHandler();
  ThreadState::Suspension& s = t->suspension;
  std::unique_lock<std::mutex> order(s.mutex);
  DWORD previous = static_cast<DWORD>(s.count.load());
  if (previous >= kMaximumSuspendCount) return Fail(ERROR_SIGNAL_REFUSED, kFailed);
  if (previous > 0) {
    s.count.store(static_cast<int32_t>(previous + 1));
    return previous;
  }
  // A handler released by the last resume may not have left yet; a new signal must find it gone.
  for (int32_t h = s.held.load(); h != 0; h = s.held.load()) FutexWait(s.held, h);
  if (t->Tid() == GetCurrentThreadId()) {
    s.count.store(1);
    // The signal arrives before the send returns: no lock may be held by then.
    order.unlock();
    Queue(*t, &s);
    return 0;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(qx::sync::Lock());
      if (t->Signalled()) {  // the thread has ended
        s.count.store(0);
        return Fail(ERROR_ACCESS_DENIED, kFailed);
      }
      s.count.store(1);
      if (!Queue(*t, &s)) {
        s.count.store(0);
        return Fail(ERROR_ACCESS_DENIED, kFailed);
      }
    }
    // A signal can wait in ThreadSanitizer's queue for good: after a while it is sent again
    // (one more is harmless, see the handler).
    const timespec resend = {0, 20 * 1000 * 1000};
    int32_t h;
    while ((h = s.held.load()) == 0) {
      FutexWait(s.held, 0, &resend);
      if (s.held.load() != 0) continue;
      std::lock_guard<std::mutex> lock(qx::sync::Lock());
      if (t->Signalled()) {  // it ended without taking the signal: nothing will ever answer
        s.count.store(0);
        FutexWake(s.count);  // a handler that ran meanwhile lets it finish ending
        return Fail(ERROR_ACCESS_DENIED, kFailed);
      }
      Queue(*t, &s);
    }
    if (h == 1) return 0;
    // It was inside one of the layer's locks: once more, after it had a moment to leave it.
    s.held.store(0);
    sched_yield();
  }
}

DWORD ResumeThread(HANDLE hThread) {
  std::shared_ptr<ThreadState> t = ThreadOf(hThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, kFailed);
  ThreadState::Suspension& s = t->suspension;
  std::lock_guard<std::mutex> order(s.mutex);
  int32_t previous = s.count.load();
  if (previous > 0) {
    s.count.store(previous - 1);
    if (previous == 1) FutexWake(s.count);
  }
  return static_cast<DWORD>(previous);
}

BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}
