// Named pipes over Unix sockets in the machine's pipes/ folder (stream sockets for byte pipes,
// SEQPACKET for message pipes), with overlapped reads and writes run by the reactor and completed
// as APCs on the issuing thread. The instances of one name in a process share one listening
// socket; each client is taken by the first free instance.
//
// Overlapped ReadFile, WriteFile and ConnectNamedPipe with an event complete under the pipe's
// lock, where GetOverlappedResult reads the OVERLAPPED too.
//
// Connecting: the client sends one byte saying what it opens ('C' write, 'R' read, 'D' both);
// the server answers 'A' (connected), 'B' (no instance is free) or 'X' (an inbound pipe asked for
// reading). A message pipe's client learns the type from the socket's: its stream connect is refused. A peer that says
// nothing (a liveness probe) is never taken as the client; a peer of another uid is dropped without an answer.
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <mutex>

#include "qx/faults.h"
#include "qx/files.h"
#include "qx/io.h"
#include "qx/machine.h"
#include "qx/pipe.h"
#include "qx/reactor.h"
#include "qx/sync.h"
#include "qx/utf8.h"

namespace {

// Socket errors as a pipe reports them; the rest as the file calls do.
DWORD PipeError(int error) {
  switch (error) {
    case EPIPE:
    case ENOTCONN:
      return ERROR_NO_DATA;
    case ECONNRESET:
      return ERROR_BROKEN_PIPE;
    case ECONNREFUSED:
      return ERROR_FILE_NOT_FOUND;
    case EADDRINUSE:
      return ERROR_PIPE_BUSY;
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return qx::files::ErrorFromErrno(error);
  }
}

constexpr char kHelloWrite = 'C';
constexpr char kHelloRead = 'R';
constexpr char kHelloBoth = 'D';
constexpr char kAccepted = 'A';
constexpr char kBusy = 'B';
constexpr char kDenied = 'X';
constexpr wchar_t kPrefix[] = L"\\\\.\\pipe\\";
constexpr size_t kPrefixLength = 9;

// An event request's end, under its pipe's lock: the OVERLAPPED's result, then its event.
void CompleteWithEvent(LPOVERLAPPED ov, DWORD error, DWORD bytes) {
  ov->Internal = error;
  ov->InternalHigh = bytes;
  if (ov->hEvent) SetEvent(ov->hEvent);
}

// One outstanding read or write: ReadFileEx and WriteFileEx (a routine, run as an APC on the
// issuing thread), or ReadFile and WriteFile with an OVERLAPPED (no routine: its event).
struct Request {
  char* data;
  DWORD size;
  DWORD done;
  LPOVERLAPPED overlapped;
  LPOVERLAPPED_COMPLETION_ROUTINE routine;
  std::shared_ptr<qx::sync::ThreadState> thread;

  // The pipe's lock held.
  void Complete(DWORD error, DWORD bytes) const {
    if (!routine) return CompleteWithEvent(overlapped, error, bytes);
    auto ov = overlapped;
    auto fn = routine;
    thread->QueueApc([ov, fn, error, bytes] {
      if (ov) {
        ov->Internal = error;
        ov->InternalHigh = bytes;
      }
      fn(error, bytes, ov);
    });
  }
};

// The socket file of a pipe name: pipes/<name lower-cased>; empty when the name is unusable.
std::string FileName(LPCWSTR name) {
  std::wstring rest(name + kPrefixLength);
  for (auto& c : rest) c = static_cast<wchar_t>(std::towlower(c));
  if (rest.empty() || rest == L"." || rest == L".." || rest.find(L'/') != std::wstring::npos) return "";
  return qx::utf8::Encode(rest);
}

std::string PipeFolder() {
  std::string dir = qx::machine::HostPath("pipes");
  mkdir(dir.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  return dir;
}

// A socket address for dir/name; past sun_path through /proc/self/fd/<dir fd>/<name>.
class Address {
 public:
  Address(const std::string& dir, const std::string& name) : path_(dir + "/" + name) {
    addr_.sun_family = AF_UNIX;
    std::string use = path_;
    if (use.size() >= sizeof addr_.sun_path) {
      dirFd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      use = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name;
    }
    ok_ = dirFd_ != -1 || use.size() < sizeof addr_.sun_path;
    ok_ = ok_ && use.size() < sizeof addr_.sun_path;
    if (ok_) std::memcpy(addr_.sun_path, use.c_str(), use.size() + 1);
  }
  ~Address() {
    if (dirFd_ >= 0) close(dirFd_);
  }
  bool Ok() const { return ok_; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t Size() const { return sizeof addr_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  sockaddr_un addr_{};
  int dirFd_ = -1;
  bool ok_ = false;
};

class Pipe;

// The instances of one pipe name in this process: one listening socket, whose clients go to the
// first instance that is listening and free. Its lock is taken before an instance's, never after.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(int fd, std::string path, DWORD instances, bool message, bool duplex)
      : fd_(fd), path_(std::move(path)), max_(instances), message_(message), duplex_(duplex) {}
  void Start();
  // CreateNamedPipeW's next instance: 0, ERROR_PIPE_BUSY when all are made, ERROR_ACCESS_DENIED
  // when it must be the first, ERROR_INVALID_HANDLE when this listener has closed (a new one is due).
  uint32_t Add(const std::shared_ptr<Pipe>& pipe, bool first);
  // An instance's last handle closed; the last one closes the socket.
  void Drop(const Pipe* pipe);
  bool Message() const { return message_; }
  bool Duplex() const { return duplex_; }

 private:
  void OnListen();
  void Greet(int conn);
  void OnGreeting(int conn);

  std::mutex mutex_;
  int fd_;
  const std::string path_;
  const DWORD max_;
  const bool message_;
  const bool duplex_;
  uint64_t watch_ = 0;                              // mutex_
  bool closed_ = false;                             // mutex_
  std::vector<std::weak_ptr<Pipe>> instances_;      // mutex_, in creation order
  std::vector<std::pair<int, uint64_t>> greeting_;  // mutex_: accepted peers that have not said hello
};

class Pipe : public qx::io::Stream, public std::enable_shared_from_this<Pipe> {
 public:
  // Whether clients may read is the listener's to enforce (Listener::Duplex).
  Pipe(bool overlapped, bool message = false, bool messageRead = false)
      : overlapped_(overlapped), message_(message), messageRead_(messageRead) {}

  int Fd() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_;
  }
  bool Overlapped() const { return overlapped_; }

  // Client side: the connected socket.
  void SetStream(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    clientPid_ = getpid();
  }

  // Server side: an instance of the name's listener.
  void Listen(std::shared_ptr<Listener> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
  }

  void OnLastHandleClosed() override {
    std::shared_ptr<Listener> listener;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      connected_.notify_all();
      DropStream();
      CancelMatching(nullptr);
      listener.swap(listener_);
    }
    if (listener) listener->Drop(this);
  }

  // The listener's lock held: takes the peer as this instance's client when it is free.
  bool Take(int conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || fd_ >= 0 || !listening_) return false;
    fd_ = conn;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) clientPid_ = cred.pid;
    send(conn, &kAccepted, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    Arm();
    connected_.notify_all();
    if (connectRequest_) CompleteWithEvent(connectRequest_, 0, 0);
    connectRequest_ = nullptr;
    return true;
  }

  // DisconnectNamedPipe: the client's requests end with ERROR_BROKEN_PIPE and the instance waits
  // for ConnectNamedPipe before it takes another.
  uint32_t Disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    if (!listener_) return ERROR_INVALID_FUNCTION;
    for (auto* queue : {&reads_, &writes_}) {
      for (const auto& r : *queue) r.Complete(ERROR_BROKEN_PIPE, r.done);
      queue->clear();
    }
    DropStream();
    listening_ = false;
    return 0;
  }

  // ReadFileEx (a routine) or an overlapped ReadFile (no routine); *now gets the count when the
  // read completed at once.
  BOOL ReadEx(LPVOID buffer, DWORD size, LPOVERLAPPED ov, LPOVERLAPPED_COMPLETION_ROUTINE fn, DWORD* now = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Usable()) return FALSE;
    Request r{static_cast<char*>(buffer), size, 0, ov, fn, fn ? qx::sync::CurrentThread() : nullptr};
    if (ov) ov->Internal = STATUS_PENDING;
    if (reads_.empty()) {
      // What is there now completes at once; an empty broken pipe fails at once.
      bool more = false;
      ssize_t n = size ? Receive(r.data, size, &more) : 0;
      if (n > 0 || size == 0) {
        r.Complete(more ? ERROR_MORE_DATA : 0, static_cast<DWORD>(n));
        if (now) *now = static_cast<DWORD>(n);
        return TRUE;
      }
      if (n == 0 || errno == ECONNRESET) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        SetLastError(PipeError(errno));
        return FALSE;
      }
    }
    reads_.push_back(r);
    Arm();
    return TRUE;
  }

  BOOL WriteEx(LPCVOID buffer, DWORD size, LPOVERLAPPED ov, LPOVERLAPPED_COMPLETION_ROUTINE fn, DWORD* now = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Usable()) return FALSE;
    Request r{static_cast<char*>(const_cast<void*>(buffer)), size, 0, ov, fn, fn ? qx::sync::CurrentThread() : nullptr};
    if (ov) ov->Internal = STATUS_PENDING;
    if (writes_.empty()) {
      while (r.done < size) {
        ssize_t n = send(fd_, r.data + r.done, size - r.done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          SetLastError(PipeError(errno));
          return FALSE;
        }
        r.done += static_cast<DWORD>(n);
      }
      if (r.done == size) {
        r.Complete(0, size);
        if (now) *now = size;
        return TRUE;
      }
    }
    writes_.push_back(r);
    Arm();
    return TRUE;
  }

  // ReadFile: blocks for what the peer writes; the end of the stream is ERROR_BROKEN_PIPE.
  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
    int fd = BlockingFd();
    if (fd < 0) return GetLastError();
    if (message_) return ReadMessage(fd, static_cast<char*>(buffer), size, done);
    ssize_t n;
    do n = size ? recv(fd, buffer, size, 0) : 0;
    while (n < 0 && errno == EINTR);
    if (n > 0 || size == 0) {
      *done = static_cast<uint32_t>(n);
      return 0;
    }
    return n == 0 ? ERROR_BROKEN_PIPE : PipeError(errno);
  }

  // WriteFile: every byte, or ERROR_NO_DATA when nobody reads; never a SIGPIPE.
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
    int fd = BlockingFd();
    if (fd < 0) return GetLastError();
    while (*done < size) {
      ssize_t n = send(fd, static_cast<const char*>(buffer) + *done, size - *done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return PipeError(errno);
      }
      *done += static_cast<uint32_t>(n);
    }
    return 0;
  }

  // Under the same lock as the reactor's reads: bytes it has taken are already queued as
  // completions when this answers.
  BOOL Peek(LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Usable()) return FALSE;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) {
      SetLastError(PipeError(errno));
      return FALSE;
    }
    char probe;
    n += static_cast<int>(stash_.size());
    if (n == 0 && recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    DWORD copied = 0;
    if (buffer && size && !stash_.empty()) {
      copied = static_cast<DWORD>(std::min<size_t>(size, stash_.size()));
      std::memcpy(buffer, stash_.data(), copied);
    } else if (buffer && size && n > 0) {
      ssize_t got = recv(fd_, buffer, size, MSG_PEEK | MSG_DONTWAIT);
      copied = got > 0 ? static_cast<DWORD>(got) : 0;
    }
    if (read) *read = copied;
    if (available) *available = static_cast<DWORD>(n);
    return TRUE;
  }

  // ConnectNamedPipe: 0 once a client is connected (blocking without an OVERLAPPED),
  // ERROR_PIPE_CONNECTED when one already was, ERROR_IO_PENDING with the event to come.
  uint32_t Connect(LPOVERLAPPED ov) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    if (!listener_) return ERROR_INVALID_FUNCTION;  // a client's end
    listening_ = true;
    if (fd_ >= 0) return ERROR_PIPE_CONNECTED;
    if (!ov) {
      connected_.wait(lock, [this] { return fd_ >= 0 || closed_; });
      return closed_ ? ERROR_INVALID_HANDLE : 0;
    }
    if (connectRequest_) return ERROR_INVALID_PARAMETER;
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
    connectRequest_ = ov;
    return ERROR_IO_PENDING;
  }

  // CancelIoEx: every pending request of the OVERLAPPED (all of them for null) ends with
  // ERROR_OPERATION_ABORTED; false when there was none.
  bool Cancel(LPOVERLAPPED ov) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CancelMatching(ov);
  }

  // GetOverlappedResult's reading of a request, under the lock its completion writes under.
  bool Pending(LPOVERLAPPED ov, DWORD* error, DWORD* bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ov->Internal == STATUS_PENDING) return true;
    *error = static_cast<DWORD>(ov->Internal);
    *bytes = static_cast<DWORD>(ov->InternalHigh);
    return false;
  }

  uint32_t ClientProcessId(ULONG* pid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    if (fd_ < 0) return ERROR_PIPE_LISTENING;
    *pid = static_cast<ULONG>(clientPid_);
    return 0;
  }

 private:
  // mutex_ held: the connected stream goes, with what was left of its last message.
  void DropStream() {
    if (watch_) qx::reactor::Remove(watch_, fd_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    watch_ = 0;
    stash_.clear();
  }

  // mutex_ held: the head of what the stash holds; *more while a message read leaves some.
  ssize_t FromStash(char* data, DWORD size, bool* more) {
    const size_t n = std::min<size_t>(size, stash_.size());
    std::memcpy(data, stash_.data(), n);
    stash_.erase(0, n);
    *more = messageRead_ && !stash_.empty();
    return static_cast<ssize_t>(n);
  }

  // mutex_ held, without blocking. A message pipe gives one message at most: a shorter buffer
  // gets its head and the rest waits in stash_ for the next read (*more in message read mode).
  ssize_t Receive(char* data, DWORD size, bool* more) {
    *more = false;
    if (!stash_.empty()) return FromStash(data, size, more);
    if (!message_) return recv(fd_, data, size, MSG_DONTWAIT);
    ssize_t whole = recv(fd_, nullptr, 0, MSG_DONTWAIT | MSG_PEEK | MSG_TRUNC);
    if (whole <= 0 || static_cast<size_t>(whole) <= size)
      return whole <= 0 ? whole : recv(fd_, data, size, MSG_DONTWAIT);
    stash_.resize(static_cast<size_t>(whole));
    ssize_t n = recv(fd_, stash_.data(), stash_.size(), MSG_DONTWAIT);
    if (n <= 0) {
      stash_.clear();
      return n;
    }
    return FromStash(data, size, more);
  }

  // A blocking read of a message pipe: waits for the next message outside the lock, then takes it.
  uint32_t ReadMessage(int fd, char* buffer, uint32_t size, uint32_t* done) {
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stash_.empty()) {
        *done = static_cast<uint32_t>(FromStash(buffer, size, &more));
        return more ? ERROR_MORE_DATA : 0;
      }
    }
    ssize_t whole;
    do whole = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    while (whole < 0 && errno == EINTR);
    if (whole <= 0) return whole == 0 ? ERROR_BROKEN_PIPE : PipeError(errno);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Usable()) return GetLastError();
    ssize_t n = Receive(buffer, size, &more);
    if (n <= 0) return n == 0 ? ERROR_BROKEN_PIPE : PipeError(errno);
    *done = static_cast<uint32_t>(n);
    return more ? ERROR_MORE_DATA : 0;
  }

  // mutex_ held.
  bool CancelMatching(LPOVERLAPPED ov) {
    bool any = false;
    if (connectRequest_ && (!ov || connectRequest_ == ov)) {
      CompleteWithEvent(connectRequest_, ERROR_OPERATION_ABORTED, 0);
      connectRequest_ = nullptr;
      any = true;
    }
    for (auto* queue : {&reads_, &writes_}) {
      for (auto it = queue->begin(); it != queue->end();) {
        if (ov && it->overlapped != ov) {
          ++it;
          continue;
        }
        it->Complete(ERROR_OPERATION_ABORTED, it->done);
        it = queue->erase(it);
        any = true;
      }
    }
    return any;
  }

  // The stream for a blocking call made outside the lock; -1 with the last error.
  int BlockingFd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Usable() ? fd_ : -1;
  }

  // mutex_ held. A server that no client has reached yet reads as listening.
  bool Usable() const {
    if (closed_) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (fd_ < 0) {
      SetLastError(ERROR_PIPE_LISTENING);
      return false;
    }
    return true;
  }

  // mutex_ held: watch the stream for what the pending requests need.
  void Arm() {
    uint32_t events = (reads_.empty() ? 0u : uint32_t{EPOLLIN}) | (writes_.empty() ? 0u : uint32_t{EPOLLOUT});
    if (!events || fd_ < 0) return;
    if (watch_) {
      qx::reactor::Arm(watch_, fd_, events);
      return;
    }
    std::weak_ptr<Pipe> weak = weak_from_this();
    watch_ = qx::reactor::Add(fd_, events, [weak](uint32_t) {
      if (auto self = weak.lock()) self->OnStream();
    });
  }

  void OnStream() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    while (!reads_.empty()) {
      Request& r = reads_.front();
      bool more = false;
      ssize_t n = Receive(r.data, r.size, &more);
      if (n > 0) {
        r.Complete(more ? ERROR_MORE_DATA : 0, static_cast<DWORD>(n));
        reads_.pop_front();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      DWORD error = n == 0 ? ERROR_BROKEN_PIPE : PipeError(errno);
      for (const auto& p : reads_) p.Complete(error, 0);
      reads_.clear();
    }
    while (!writes_.empty()) {
      Request& w = writes_.front();
      ssize_t n = send(fd_, w.data + w.done, w.size - w.done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        w.done += static_cast<DWORD>(n);
        if (w.done == w.size) {
          w.Complete(0, w.size);
          writes_.pop_front();
        }
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      DWORD error = PipeError(errno);
      for (const auto& p : writes_) p.Complete(error, p.done);
      writes_.clear();
    }
    Arm();
  }

  mutable std::mutex mutex_;
  const bool overlapped_;
  const bool message_;      // a SEQPACKET stream: one write, one message
  const bool messageRead_;  // a short read says ERROR_MORE_DATA
  bool closed_ = false;
  bool listening_ = true;               // takes a client (until DisconnectNamedPipe, again after ConnectNamedPipe)
  std::shared_ptr<Listener> listener_;  // a server instance's
  int fd_ = -1;                         // the connected stream
  pid_t clientPid_ = 0;
  std::condition_variable connected_;      // a blocking ConnectNamedPipe waits for fd_
  LPOVERLAPPED connectRequest_ = nullptr;  // an overlapped ConnectNamedPipe's
  uint64_t watch_ = 0;
  std::string stash_;  // the rest of a message a short read left
  std::deque<Request> reads_;
  std::deque<Request> writes_;
};

void Listener::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::weak_ptr<Listener> weak = weak_from_this();
  watch_ = qx::reactor::Add(fd_, EPOLLIN, [weak](uint32_t) {
    if (auto self = weak.lock()) self->OnListen();
  });
}

uint32_t Listener::Add(const std::shared_ptr<Pipe>& pipe, bool first) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (first) return ERROR_ACCESS_DENIED;
  std::erase_if(instances_, [](const std::weak_ptr<Pipe>& p) { return p.expired(); });
  if (instances_.size() >= max_) return ERROR_PIPE_BUSY;
  instances_.push_back(pipe);
  return 0;
}

void Listener::Drop(const Pipe* pipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(instances_, [pipe](const std::weak_ptr<Pipe>& p) {
    auto live = p.lock();
    return !live || live.get() == pipe;
  });
  if (!instances_.empty() || closed_) return;
  closed_ = true;
  if (watch_) qx::reactor::Remove(watch_, fd_);
  close(fd_);
  unlink(path_.c_str());
  for (auto [fd, watch] : greeting_) {
    qx::reactor::Remove(watch, fd);
    close(fd);
  }
  greeting_.clear();
}

void Listener::OnListen() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  for (;;) {
    int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      close(conn);
      continue;
    }
    Greet(conn);
  }
  qx::reactor::Arm(watch_, fd_, EPOLLIN);
}

// mutex_ held: hands the peer to a free instance once it said hello.
void Listener::Greet(int conn) {
  char hello = 0;
  ssize_t n = recv(conn, &hello, 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    std::weak_ptr<Listener> weak = weak_from_this();
    uint64_t watch = qx::reactor::Add(conn, EPOLLIN, [weak, conn](uint32_t) {
      if (auto self = weak.lock()) self->OnGreeting(conn);
    });
    greeting_.push_back({conn, watch});
    return;
  }
  if (n != 1 || (hello != kHelloWrite && hello != kHelloRead && hello != kHelloBoth)) {
    close(conn);
    return;
  }
  if (hello == kHelloWrite || duplex_) {
    for (const auto& weak : instances_)
      if (auto p = weak.lock(); p && p->Take(conn)) return;
  }
  const char refusal = hello != kHelloWrite && !duplex_ ? kDenied : kBusy;
  send(conn, &refusal, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  close(conn);
}

void Listener::OnGreeting(int conn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  for (auto it = greeting_.begin(); it != greeting_.end(); ++it) {
    if (it->first != conn) continue;
    qx::reactor::Remove(it->second, conn);
    greeting_.erase(it);
    Greet(conn);
    return;
  }
}

std::shared_ptr<Pipe> PipeOf(HANDLE h) {
  auto p = qx::handles::Get<Pipe>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

// Binds dir/name, replacing a leftover whose server is gone. -1 and the last error on failure.
int BindServer(const std::string& dir, const std::string& name, int type) {
  Address addr(dir, name);
  if (!addr.Ok()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      SetLastError(PipeError(errno));
      return -1;
    }
    if (bind(fd, addr.Get(), addr.Size()) == 0) {
      if (chmod(addr.Path().c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        SetLastError(PipeError(errno));
        unlink(addr.Path().c_str());
        close(fd);
        return -1;
      }
      return fd;
    }
    int bindError = errno;
    close(fd);
    if (bindError != EADDRINUSE || attempt > 0) {
      SetLastError(PipeError(bindError));
      return -1;
    }
    // A live server answers a connect (and ignores it, as it says no hello) or refuses its type;
    // a dead one refuses.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = connect(probe, addr.Get(), addr.Size()) == 0 || errno != ECONNREFUSED;
    close(probe);
    if (live) {
      SetLastError(ERROR_PIPE_BUSY);
      return -1;
    }
    unlink(addr.Path().c_str());
  }
  return -1;
}

// The listeners of this process by socket path; g_listenersMutex is taken before a listener's lock.
std::mutex g_listenersMutex;
std::map<std::string, std::weak_ptr<Listener>> g_listeners;  // g_listenersMutex

// Adds the pipe as an instance of the path's listener, binding a new one when there is none.
uint32_t AddInstance(const std::shared_ptr<Pipe>& pipe, const std::string& dir, const std::string& file,
                     DWORD instances, bool message, bool duplex, bool first) {
  const std::string path = dir + "/" + file;
  std::lock_guard<std::mutex> lock(g_listenersMutex);
  if (auto live = g_listeners[path].lock()) {
    const uint32_t e = live->Add(pipe, first);
    if (e != ERROR_INVALID_HANDLE) {
      if (!e) pipe->Listen(live);
      return e;
    }
  }
  int fd = BindServer(dir, file, message ? SOCK_SEQPACKET : SOCK_STREAM);
  if (fd < 0) return GetLastError();
  auto listener = std::make_shared<Listener>(fd, path, instances, message, duplex);
  listener->Add(pipe, false);
  pipe->Listen(listener);
  listener->Start();
  g_listeners[path] = listener;
  return 0;
}

// Connects to the pipe's socket, a stream one or, when its type is refused, a SEQPACKET one.
int ConnectTo(const Address& addr, bool* message) {
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, addr.Get(), addr.Size()) == 0) {
      *message = type == SOCK_SEQPACKET;
      return fd;
    }
    const int e = errno;
    close(fd);
    errno = e;
    if (e != EPROTOTYPE) return -1;
  }
  return -1;
}

}  // namespace

namespace qx::pipe {

bool IsPipeName(LPCWSTR name) {
  if (!name) return false;
  for (size_t i = 0; i < kPrefixLength; ++i) {
    if (!name[i] || static_cast<wchar_t>(std::towlower(name[i])) != kPrefix[i]) return false;
  }
  return true;
}

HANDLE Open(LPCWSTR name, DWORD access, DWORD disposition, DWORD flagsAndAttributes) {
  if (disposition != OPEN_EXISTING || !(access & (GENERIC_READ | GENERIC_WRITE))) {
    SetLastError(disposition != OPEN_EXISTING ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const char hello = !(access & GENERIC_READ) ? kHelloWrite : (access & GENERIC_WRITE) ? kHelloBoth : kHelloRead;
  std::string file = FileName(name);
  if (file.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  Address addr(PipeFolder(), file);
  if (!addr.Ok()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  bool message = false;
  int fd = ConnectTo(addr, &message);
  if (fd < 0) {
    SetLastError(PipeError(errno));
    return INVALID_HANDLE_VALUE;
  }
  char answer = 0;
  ssize_t n = send(fd, &hello, 1, MSG_NOSIGNAL) == 1 ? recv(fd, &answer, 1, 0) : -1;
  if (n != 1 || answer != kAccepted) {
    SetLastError(n == 1 && answer == kBusy ? ERROR_PIPE_BUSY : ERROR_ACCESS_DENIED);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto pipe = std::make_shared<Pipe>((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, message, message);
  pipe->SetStream(fd);
  SetLastError(ERROR_SUCCESS);
  return qx::handles::Insert(pipe);
}

}  // namespace qx::pipe

HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
  // WRITE_DAC only lets the server change the pipe's access list, which the socket's 0600 replaces.
  const DWORD knownOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC;
  const DWORD knownMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;
  const DWORD access = dwOpenMode & PIPE_ACCESS_DUPLEX;
  const bool message = dwPipeMode & PIPE_TYPE_MESSAGE, messageRead = dwPipeMode & PIPE_READMODE_MESSAGE;
  if ((access != PIPE_ACCESS_INBOUND && access != PIPE_ACCESS_DUPLEX) || (dwOpenMode & ~knownOpen) ||
      (dwPipeMode & ~knownMode) || (messageRead && !message) || nMaxInstances == 0 ||
      nMaxInstances > PIPE_UNLIMITED_INSTANCES) {
    SetLastError(ERROR_INVALID_PARAMETER);  // outbound, PIPE_NOWAIT: not built
    return INVALID_HANDLE_VALUE;
  }
  std::string file = qx::pipe::IsPipeName(lpName) ? FileName(lpName) : "";
  if (file.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (auto e = qx::faults::Hit("CreateNamedPipeW")) {
    SetLastError(*e);
    return INVALID_HANDLE_VALUE;
  }
  auto pipe = std::make_shared<Pipe>((dwOpenMode & FILE_FLAG_OVERLAPPED) != 0, message, messageRead);
  if (uint32_t e = AddInstance(pipe, PipeFolder(), file, nMaxInstances, message, access == PIPE_ACCESS_DUPLEX,
                               (dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0)) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return qx::handles::Insert(pipe);
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  if (auto r = qx::pipe::PeekAnonymous(hNamedPipe, lpBuffer, nBufferSize, lpBytesRead, lpTotalBytesAvail)) {
    if (*r && lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
    return *r;
  }
  auto p = PipeOf(hNamedPipe);
  if (!p) return FALSE;
  if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
  return p->Peek(lpBuffer, nBufferSize, lpBytesRead, lpTotalBytesAvail);
}

namespace {

// The pipe behind an overlapped request's handle; null with the last error when it cannot take one.
std::shared_ptr<Pipe> OverlappedPipe(HANDLE h, LPOVERLAPPED_COMPLETION_ROUTINE routine, const char* call) {
  auto p = PipeOf(h);
  if (!p) return nullptr;
  if (!p->Overlapped() || !routine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (auto e = qx::faults::Hit(call)) {
    SetLastError(*e);
    return nullptr;
  }
  return p;
}

}  // namespace

BOOL ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPOVERLAPPED lpOverlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  auto p = OverlappedPipe(hFile, lpCompletionRoutine, "ReadFileEx");
  return p ? p->ReadEx(lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpCompletionRoutine) : FALSE;
}

BOOL WriteFileEx(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPOVERLAPPED lpOverlapped,
                 LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  auto p = OverlappedPipe(hFile, lpCompletionRoutine, "WriteFileEx");
  return p ? p->WriteEx(lpBuffer, nNumberOfBytesToWrite, lpOverlapped, lpCompletionRoutine) : FALSE;
}

BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags) {
  auto o = qx::handles::Lookup(hObject);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto s = std::dynamic_pointer_cast<qx::io::Stream>(o); s && (dwMask & HANDLE_FLAG_INHERIT))
    s->inheritable = (dwFlags & HANDLE_FLAG_INHERIT) != 0;
  return TRUE;
}

namespace qx::pipe {

std::optional<BOOL> TransferOverlapped(HANDLE h, void* buffer, DWORD size, LPDWORD done, LPOVERLAPPED ov, bool write) {
  auto p = qx::handles::Get<Pipe>(h);
  if (!p) return std::nullopt;
  if (done) *done = 0;
  if (!p->Overlapped()) {
    // A handle opened without FILE_FLAG_OVERLAPPED does the transfer now and reports it in ov too.
    uint32_t moved = 0;
    uint32_t e = write ? p->Write(buffer, size, &moved) : p->Read(buffer, size, &moved);
    if (done) *done = moved;
    ov->Internal = e;
    ov->InternalHigh = moved;
    if (ov->hEvent) SetEvent(ov->hEvent);
    if (e) SetLastError(e);
    return e == 0;
  }
  if (ov->hEvent) ResetEvent(ov->hEvent);
  DWORD now = 0xFFFFFFFF;
  BOOL ok = write ? p->WriteEx(buffer, size, ov, nullptr, &now) : p->ReadEx(buffer, size, ov, nullptr, &now);
  if (!ok) return FALSE;
  if (now != 0xFFFFFFFF) {
    if (done) *done = now;
    const DWORD e = static_cast<DWORD>(ov->Internal);  // ERROR_MORE_DATA: the head of a longer message
    SetLastError(e);
    return e == ERROR_SUCCESS;
  }
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

}  // namespace qx::pipe

BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
  auto p = PipeOf(hNamedPipe);
  if (!p) return FALSE;
  if (auto e = qx::faults::Hit("ConnectNamedPipe")) {
    SetLastError(*e);
    return FALSE;
  }
  if (lpOverlapped && lpOverlapped->hEvent) ResetEvent(lpOverlapped->hEvent);
  uint32_t e = p->Connect(p->Overlapped() ? lpOverlapped : nullptr);
  SetLastError(e);
  return e == 0;
}

BOOL DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto p = PipeOf(hNamedPipe);
  if (!p) return FALSE;
  uint32_t e = p->Disconnect();
  if (e) SetLastError(e);
  return e == 0;
}

BOOL GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId) {
  auto p = PipeOf(Pipe);
  if (!p) return FALSE;
  if (!ClientProcessId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint32_t e = p->ClientProcessId(ClientProcessId);
  if (e) SetLastError(e);
  return e == 0;
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  auto o = qx::handles::Lookup(hFile);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto p = std::dynamic_pointer_cast<Pipe>(o);
  if (!p || !p->Cancel(lpOverlapped)) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  auto p = PipeOf(hFile);
  if (!p) return FALSE;
  if (!lpOverlapped || !lpNumberOfBytesTransferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0, bytes = 0;
  while (p->Pending(lpOverlapped, &error, &bytes)) {
    if (!bWait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    if (!lpOverlapped->hEvent) {  // waiting on the file handle itself: not built
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) == WAIT_FAILED) return FALSE;
  }
  *lpNumberOfBytesTransferred = bytes;
  if (error) SetLastError(error);
  return error == 0;
}
