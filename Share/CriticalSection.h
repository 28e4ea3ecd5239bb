// A Windows critical section that only its owner can leave.
#pragma once
#include <windows.h>

class CCriticalSection {
 public:
  CCriticalSection* Init() {
    InitializeCriticalSection(&m_cs);
    return this;
  }
  void Delete() { DeleteCriticalSection(&m_cs); }
  void Lock() { EnterCriticalSection(&m_cs); }
  BOOL TryLock() { return TryEnterCriticalSection(&m_cs); }
  // Leaves only when the calling thread owns the section; otherwise does nothing.
  void Unlock() {
    if (reinterpret_cast<DWORD_PTR>(__atomic_load_n(&m_cs.OwningThread, __ATOMIC_ACQUIRE)) == GetCurrentThreadId())
      LeaveCriticalSection(&m_cs);
  }

  CRITICAL_SECTION m_cs;
};
