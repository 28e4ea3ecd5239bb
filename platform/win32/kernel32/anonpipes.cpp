// Anonymous pipes (CreatePipe) over pipe2: blocking reads and writes, each end its own handle.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>

#include "qx/faults.h"
#include "qx/files.h"
#include "qx/io.h"
#include "qx/pipe.h"

namespace {

// Keeps the SIGPIPE of a write to a pipe nobody reads from the process: blocked on this thread
// for the write, and taken back when the write raised it.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &old_);
  }
  ~SigPipeGuard() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  void Consume() {
    if (pendingBefore_) return;
    timespec zero{};
    sigtimedwait(&pipeOnly_, nullptr, &zero);
  }

 private:
  sigset_t pipeOnly_, old_;
  bool pendingBefore_ = false;
};

class AnonymousPipeEnd : public qx::io::Stream {
 public:
  AnonymousPipeEnd(int fd, bool reads, bool inherit) : fd_(fd), reads_(reads) { inheritable = inherit; }
  ~AnonymousPipeEnd() override { close(fd_); }

  int Fd() const override { return fd_; }

  // Blocks until something is there; ERROR_BROKEN_PIPE once every write end is closed.
  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (!reads_) return ERROR_ACCESS_DENIED;
    if (size == 0) return 0;
    ssize_t n;
    do n = read(fd_, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      *done = static_cast<uint32_t>(n);
      return 0;
    }
    return n == 0 ? ERROR_BROKEN_PIPE : qx::files::ErrorFromErrno(errno);
  }

  // Every byte, or ERROR_NO_DATA once every read end is closed.
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
    if (reads_) return ERROR_ACCESS_DENIED;
    SigPipeGuard guard;
    while (*done < size) {
      ssize_t n = write(fd_, static_cast<const char*>(buffer) + *done, size - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EPIPE) return qx::files::ErrorFromErrno(errno);
        guard.Consume();
        return ERROR_NO_DATA;
      }
      *done += static_cast<uint32_t>(n);
    }
    return 0;
  }

  // The bytes waiting in the pipe; ERROR_BROKEN_PIPE when none are and no writer is left.
  uint32_t Available(uint32_t* bytes) const {
    *bytes = 0;
    if (!reads_) return ERROR_ACCESS_DENIED;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) return qx::files::ErrorFromErrno(errno);
    if (n == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) return ERROR_BROKEN_PIPE;
    }
    *bytes = static_cast<uint32_t>(n);
    return 0;
  }

 private:
  int fd_;
  bool reads_;
};

}  // namespace

namespace qx::pipe {

std::optional<BOOL> PeekAnonymous(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                                  LPDWORD totalBytesAvail) {
  auto end = qx::handles::Get<AnonymousPipeEnd>(pipe);
  if (!end) return std::nullopt;
  if (buffer && bufferSize) {
    SetLastError(ERROR_NOT_SUPPORTED);  // counts only: nothing here looks at the bytes
    return FALSE;
  }
  uint32_t available = 0;
  if (uint32_t e = end->Available(&available)) {
    SetLastError(e);
    return FALSE;
  }
  if (bytesRead) *bytesRead = 0;
  if (totalBytesAvail) *totalBytesAvail = available;
  return TRUE;
}

}  // namespace qx::pipe

BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD) {
  if (!hReadPipe || !hWritePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto e = qx::faults::Hit("CreatePipe")) {
    SetLastError(*e);
    return FALSE;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(qx::files::ErrorFromErrno(errno));
    return FALSE;
  }
  bool inherit = lpPipeAttributes && lpPipeAttributes->bInheritHandle;
  *hReadPipe = qx::handles::Insert(std::make_shared<AnonymousPipeEnd>(fds[0], true, inherit));
  *hWritePipe = qx::handles::Insert(std::make_shared<AnonymousPipeEnd>(fds[1], false, inherit));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
