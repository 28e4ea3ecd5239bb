// Critical sections: a mutex of ours behind DebugInfo, with the owner and recursion count kept
// in the structure's own fields, where product code reads them.
#include <windows.h>

#include <mutex>

namespace {

std::mutex* Lock(LPCRITICAL_SECTION cs) { return static_cast<std::mutex*>(cs->DebugInfo); }

DWORD Owner(LPCRITICAL_SECTION cs) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(__atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE)));
}

void Own(LPCRITICAL_SECTION cs, DWORD thread) {
  cs->RecursionCount = 1;
  __atomic_store_n(&cs->OwningThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(thread)), __ATOMIC_RELEASE);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  lpCriticalSection->DebugInfo = new std::mutex;
  lpCriticalSection->LockCount = -1;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = nullptr;
  lpCriticalSection->LockSemaphore = nullptr;
  lpCriticalSection->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);
  lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  delete Lock(lpCriticalSection);
  lpCriticalSection->DebugInfo = nullptr;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  DWORD self = GetCurrentThreadId();
  if (Owner(lpCriticalSection) == self) {
    ++lpCriticalSection->RecursionCount;
    return;
  }
  Lock(lpCriticalSection)->lock();
  Own(lpCriticalSection, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  DWORD self = GetCurrentThreadId();
  if (Owner(lpCriticalSection) == self) {
    ++lpCriticalSection->RecursionCount;
    return TRUE;
  }
  if (!Lock(lpCriticalSection)->try_lock()) return FALSE;
  Own(lpCriticalSection, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (Owner(lpCriticalSection) != GetCurrentThreadId()) return;
  if (--lpCriticalSection->RecursionCount > 0) return;
  lpCriticalSection->RecursionCount = 0;
  __atomic_store_n(&lpCriticalSection->OwningThread, nullptr, __ATOMIC_RELEASE);
  Lock(lpCriticalSection)->unlock();
}
