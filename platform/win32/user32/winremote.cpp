// Windows of other processes: each process with a window serves a port (a SEQPACKET socket in
// windows/ports) on one layer thread; other processes post, send, run jobs and read through it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <windows.h>

#include <cstring>
#include <thread>

#include "qx/machine.h"
#include "textout.h"
#include "wincore.h"

using qx::text::Fail;

namespace qx::win {

namespace {

constexpr size_t kMaxText = 32768;

enum Op : uint32_t { kPost = 1, kSend, kShow, kSetPos, kActivate, kDeactivate, kRead };

struct Request {
  uint32_t op = 0;
  uint32_t hwnd = 0;
  uint32_t msg = 0;
  uint32_t flags = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint64_t after = 0;
};

// A connection of the port; closing it unanswered tells the caller the window is gone.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { close(fd_); }
  void Answer(const RemoteReply& reply, const std::wstring& text = {}) {
    iovec parts[2] = {{const_cast<RemoteReply*>(&reply), sizeof reply},
                      {const_cast<wchar_t*>(text.data()), text.size() * sizeof(wchar_t)}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = text.empty() ? 1 : 2;
    (void)sendmsg(fd_, &m, MSG_NOSIGNAL);
  }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

RemoteReply Error(uint32_t code) {
  RemoteReply r;
  r.error = code;
  return r;
}

// On the window's thread: the message with its text carried across, answered before the thread
// goes on.
LRESULT ServeSend(const std::shared_ptr<Connection>& c, const Request& q, const std::wstring& text) {
  RemoteReply reply;
  std::wstring out;
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(q.hwnd));
  if (q.msg == WM_GETTEXT) {
    std::wstring buffer(std::min<size_t>(q.wParam, kMaxText), L'\0');
    reply.result = CallProc(hwnd, q.msg, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    out = buffer.c_str();
  } else if (q.msg == WM_SETTEXT) {
    reply.result = CallProc(hwnd, q.msg, static_cast<WPARAM>(q.wParam), reinterpret_cast<LPARAM>(text.c_str()));
  } else {
    reply.result = CallProc(hwnd, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam));
  }
  c->Answer(reply, out);
  return reply.result;
}

// On the window's thread: a show, position or activation job.
LRESULT ServeJob(const std::shared_ptr<Connection>& c, const Request& q) {
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(q.hwnd));
  RemoteReply reply;
  switch (q.op) {
    case kShow:
      reply.result = ShowWindow(hwnd, q.x);
      break;
    case kSetPos:
      reply.result =
          SetWindowPos(hwnd, reinterpret_cast<HWND>(static_cast<uintptr_t>(q.after)), q.x, q.y, q.cx, q.cy, q.flags);
      break;
    case kActivate:
      reply.result = SetForegroundWindow(hwnd);
      break;
    case kDeactivate:
      if (GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
      reply.result = TRUE;
      break;
  }
  c->Answer(reply);
  return reply.result;
}

// Off the window's thread: the window's fields, from its owner.
RemoteReply Read(HWND hwnd) {
  RemoteReply r;
  if (!IsWindow(hwnd)) return Error(ERROR_INVALID_WINDOW_HANDLE);
  r.style = static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  r.exStyle = static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  r.parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetParent(hwnd)));
  r.visible = IsWindowVisible(hwnd) ? 1 : 0;
  GetWindowRect(hwnd, &r.rect);
  return r;
}

void Serve(const std::shared_ptr<Connection>& c, const Request& q, std::wstring text) {
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(q.hwnd));
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    w = Find(hwnd);
  }
  if (!w || w->desktop) return c->Answer(Error(ERROR_INVALID_WINDOW_HANDLE));
  switch (q.op) {
    case kPost: {
      RemoteReply r;
      if (!PostMessageW(hwnd, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam)))
        r.error = GetLastError();
      return c->Answer(r);
    }
    case kRead:
      return c->Answer(Read(hwnd));
    case kSend:
      RunOnWindowThread(
          w, [c, q, text = std::move(text)] { return ServeSend(c, q, text); }, true, nullptr);
      return;
    default:
      RunOnWindowThread(
          w, [c, q] { return ServeJob(c, q); }, true, nullptr);
  }
}

bool SamePeerUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == geteuid();
}

void PortLoop(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    auto c = std::make_shared<Connection>(fd);
    if (!SamePeerUser(fd)) continue;
    timeval wait{2, 0};  // a peer that connects and says nothing does not hold the port
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<char> buffer(sizeof(Request) + kMaxText * sizeof(wchar_t));
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < static_cast<ssize_t>(sizeof(Request))) continue;
    Request q;
    std::memcpy(&q, buffer.data(), sizeof q);
    std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof q),
                      (static_cast<size_t>(n) - sizeof q) / sizeof(wchar_t));
    Serve(c, q, std::move(text));
  }
}

int Connect(uint32_t pid) {
  const std::string path = windowdir::PortPath(pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// Reads the answer; false when the owner closed the connection unanswered (its window or itself ended).
bool ReadReply(int fd, RemoteReply* reply, std::wstring* text) {
  std::vector<char> buffer(sizeof(RemoteReply) + kMaxText * sizeof(wchar_t));
  ssize_t n;
  do n = recv(fd, buffer.data(), buffer.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < static_cast<ssize_t>(sizeof(RemoteReply))) return false;
  std::memcpy(reply, buffer.data(), sizeof *reply);
  if (text)
    text->assign(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof *reply),
                 (static_cast<size_t>(n) - sizeof *reply) / sizeof(wchar_t));
  return true;
}

uint32_t Ask(const windowdir::Row& row, const Request& q, const std::wstring& text, RemoteReply* reply,
             std::wstring* textOut, bool serve, UINT timeout, bool block) {
  int fd = Connect(row.pid);
  if (fd < 0) return ERROR_INVALID_WINDOW_HANDLE;
  iovec parts[2] = {{const_cast<Request*>(&q), sizeof q},
                    {const_cast<wchar_t*>(text.data()), std::min(text.size(), kMaxText - 1) * sizeof(wchar_t)}};
  msghdr m{};
  m.msg_iov = parts;
  m.msg_iovlen = text.empty() ? 1 : 2;
  if (sendmsg(fd, &m, MSG_NOSIGNAL) < 0) {
    close(fd);
    return ERROR_INVALID_WINDOW_HANDLE;
  }
  if (!serve) {
    const bool ok = ReadReply(fd, reply, textOut);
    close(fd);
    return ok ? reply->error : ERROR_INVALID_WINDOW_HANDLE;
  }
  // A reader thread turns the answer into a signalled send, so the caller serves its own sends
  // while it waits (two processes sending to each other) and can give up at its time-out.
  struct Call {
    int fd;
    RemoteReply reply;
    std::wstring text;
    std::shared_ptr<SentMessage> done = std::make_shared<SentMessage>();
    ~Call() { close(fd); }
  };
  auto call = std::make_shared<Call>();
  call->fd = fd;
  std::thread([call] {
    const bool ok = ReadReply(call->fd, &call->reply, &call->text);
    std::lock_guard<std::mutex> lock(sync::Lock());
    if (!ok) return call->done->Abort();
    call->done->done = true;
    call->done->WakeWaiters();
  }).detach();
  LRESULT unused = 0;
  if (!AwaitRemote(call->done, block, timeout, &unused)) {
    const DWORD e = GetLastError();
    shutdown(fd, SHUT_RDWR);  // ends the reader
    return e;
  }
  *reply = call->reply;
  if (textOut) *textOut = call->text;
  return reply->error;
}

}  // namespace

uint32_t Handle32(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

std::optional<windowdir::Row> Foreign(HWND hwnd) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  if ((value & 3) != 2 || value > 0x7FFFFFFF || value == windowdir::kDesktop) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    if (Find(hwnd)) return std::nullopt;
  }
  auto row = windowdir::Get(Handle32(hwnd));
  if (!row || row->pid == GetCurrentProcessId()) return std::nullopt;
  return row;
}

void ServePort() {
  static std::mutex mutex;
  static std::string served;  // mutex: the machine whose port this process serves
  const std::string root = machine::Root();
  std::lock_guard<std::mutex> lock(mutex);
  if (served == root) return;
  const std::string folder = windowdir::PortsFolder(), path = windowdir::PortPath(GetCurrentProcessId());
  mkdir(folder.c_str(), 0700);
  chmod(folder.c_str(), 0700);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());  // a dead process's port with this pid
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 64) != 0) {
    close(fd);
    return;
  }
  served = root;
  std::thread(PortLoop, fd).detach();
}

uint32_t RemotePost(const windowdir::Row& row, UINT msg, WPARAM wParam, LPARAM lParam) {
  Request q;
  q.op = kPost, q.hwnd = row.hwnd, q.msg = msg, q.wParam = wParam, q.lParam = lParam;
  RemoteReply r;
  return Ask(row, q, {}, &r, nullptr, false, INFINITE, false);
}

uint32_t RemoteSend(const windowdir::Row& row, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                    LRESULT* result) {
  Request q;
  q.op = kSend, q.hwnd = row.hwnd, q.msg = msg, q.wParam = wParam, q.lParam = lParam;
  std::wstring text, back;
  if (msg == WM_SETTEXT && lParam) text = reinterpret_cast<const wchar_t*>(lParam);
  RemoteReply r;
  const uint32_t e = Ask(row, q, text, &r, &back, true, timeout, (flags & SMTO_BLOCK) != 0);
  if (e) return e;
  *result = static_cast<LRESULT>(r.result);
  if (msg == WM_GETTEXT && lParam && wParam) {
    auto* buffer = reinterpret_cast<wchar_t*>(lParam);
    const size_t n = std::min(back.size(), static_cast<size_t>(wParam) - 1);
    std::wmemcpy(buffer, back.data(), n);
    buffer[n] = L'\0';
  }
  return 0;
}

uint32_t RemoteJob(const windowdir::Row& row, RemoteJobKind kind, const WINDOWPOS& pos, int show, LRESULT* result) {
  Request q;
  q.hwnd = row.hwnd;
  switch (kind) {
    case RemoteJobKind::kShow:
      q.op = kShow, q.x = show;
      break;
    case RemoteJobKind::kSetPos:
      q.op = kSetPos, q.x = pos.x, q.y = pos.y, q.cx = pos.cx, q.cy = pos.cy, q.flags = pos.flags;
      q.after = reinterpret_cast<uintptr_t>(pos.hwndInsertAfter);
      break;
    case RemoteJobKind::kActivate:
      q.op = kActivate;
      break;
    case RemoteJobKind::kDeactivate:
      q.op = kDeactivate;
      break;
  }
  RemoteReply r;
  const uint32_t e = Ask(row, q, {}, &r, nullptr, true, INFINITE, false);
  if (!e && result) *result = static_cast<LRESULT>(r.result);
  return e;
}

uint32_t RemoteRead(const windowdir::Row& row, RemoteReply* reply) {
  Request q;
  q.op = kRead, q.hwnd = row.hwnd;
  return Ask(row, q, {}, reply, nullptr, false, INFINITE, false);
}

}  // namespace qx::win
