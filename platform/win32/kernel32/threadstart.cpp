// Threads started by CreateThread and the cancellation of their synchronous I/O.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "diskdevice.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/sync.h"
#include "textout.h"

using qx::text::Fail;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress || (dwCreationFlags & CREATE_SUSPENDED)) return Fail(ERROR_INVALID_PARAMETER, HANDLE{});
  if (lpThreadAttributes) qx::Fixme("CreateThread", "security attributes ignored");
  if (dwStackSize) qx::Fixme("CreateThread", "stack size %zu ignored: the host's default", dwStackSize);
  if (dwCreationFlags) qx::Fixme("CreateThread", "creation flags 0x%08x ignored", dwCreationFlags);
  // The new thread hands over its own state (signalled when it ends) before it runs the routine.
  struct Start {
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<qx::sync::ThreadState> state;
  };
  auto start = std::make_shared<Start>();
  try {
    std::thread([start, lpStartAddress, lpParameter] {
      {
        std::lock_guard<std::mutex> lock(start->mutex);
        start->state = qx::sync::CurrentThread();
        start->cv.notify_all();
      }
      lpStartAddress(lpParameter);
    }).detach();
  } catch (const std::system_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE{});
  }
  std::unique_lock<std::mutex> lock(start->mutex);
  start->cv.wait(lock, [&] { return start->state != nullptr; });
  if (lpThreadId) *lpThreadId = start->state->Tid();
  return qx::handles::Insert(start->state);
}

BOOL CancelSynchronousIo(HANDLE hThread) {
  DWORD tid = GetThreadId(hThread);
  if (!tid) return FALSE;
  return qx::devices::CancelPendingOpen(tid) ? TRUE : Fail(ERROR_NOT_FOUND, FALSE);
}
