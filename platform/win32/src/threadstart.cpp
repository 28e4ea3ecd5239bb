// Threads started by CreateThread, waits on them and the cancellation of their synchronous I/O.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "diskdevice.h"
#include "qx/clock.h"
#include "qx/handles.h"
#include "textout.h"

using qx::text::Fail;

namespace {

class ThreadObject : public qx::handles::Object {
 public:
  std::mutex mutex;
  std::condition_variable cv;
  DWORD tid = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
};

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId) {
  (void)lpThreadAttributes, (void)dwStackSize;
  if (!lpStartAddress || (dwCreationFlags & CREATE_SUSPENDED)) return Fail(ERROR_INVALID_PARAMETER, HANDLE{});
  auto t = std::make_shared<ThreadObject>();
  try {
    std::thread([t, lpStartAddress, lpParameter] {
      {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->tid = GetCurrentThreadId();
        t->cv.notify_all();
      }
      DWORD code = lpStartAddress(lpParameter);
      std::lock_guard<std::mutex> lock(t->mutex);
      t->exitCode = code;
      t->ended = true;
      t->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE{});
  }
  std::unique_lock<std::mutex> lock(t->mutex);
  t->cv.wait(lock, [&] { return t->tid != 0; });  // the id is known before the caller can name it
  if (lpThreadId) *lpThreadId = t->tid;
  return qx::handles::Insert(t);
}

// Weak: the layer's general waits, where linked, take its place.
__attribute__((weak)) DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto t = qx::handles::Get<ThreadObject>(hHandle);
  if (!t) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  std::unique_lock<std::mutex> lock(t->mutex);
  return qx::clock::WaitFor(lock, t->cv, dwMilliseconds, [&] { return t->ended; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CancelSynchronousIo(HANDLE hThread) {
  auto t = qx::handles::Get<ThreadObject>(hThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  DWORD tid;
  {
    std::lock_guard<std::mutex> lock(t->mutex);
    tid = t->tid;
  }
  return qx::devices::CancelPendingOpen(tid) ? TRUE : Fail(ERROR_NOT_FOUND, FALSE);
}
