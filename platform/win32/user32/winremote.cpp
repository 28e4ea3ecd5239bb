// Windows of other processes: each process with a window serves a port (a SEQPACKET socket in
// windows/ports) on one layer thread; other processes post, send, run jobs and read through it.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>

#include "qx/machine.h"
#include "qx/per_machine.h"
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
  uint32_t id = 0;  // echoed in the reply
};

// A connection of the port, kept for the peer's later requests; each request is answered once,
// with its id, before the peer sends the next.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { close(fd_); }
  void Answer(RemoteReply reply, uint32_t id, const std::wstring& text = {}) {
    reply.id = id;
    iovec parts[2] = {{&reply, sizeof reply}, {const_cast<wchar_t*>(text.data()), text.size() * sizeof(wchar_t)}};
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

// A request handed to the window's thread: answered there, or with 1400 when its job is dropped
// unrun (the window or its thread ended first), so the peer never waits for nothing.
struct Pending {
  Pending(std::shared_ptr<Connection> c, uint32_t id) : c(std::move(c)), id(id) {}
  ~Pending() {
    if (!answered) c->Answer(Error(ERROR_INVALID_WINDOW_HANDLE), id);
  }
  void Answer(const RemoteReply& reply, const std::wstring& text = {}) {
    answered = true;
    c->Answer(reply, id, text);
  }
  std::shared_ptr<Connection> c;
  uint32_t id;
  bool answered = false;
};

// On the window's thread: the message with its text carried across, answered before the thread
// goes on.
LRESULT ServeSend(const std::shared_ptr<Pending>& c, const Request& q, const std::wstring& text) {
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
LRESULT ServeJob(const std::shared_ptr<Pending>& c, const Request& q) {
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
  if (!w || w->desktop) return c->Answer(Error(ERROR_INVALID_WINDOW_HANDLE), q.id);
  switch (q.op) {
    case kPost: {
      RemoteReply r;
      if (!PostMessageW(hwnd, q.msg, static_cast<WPARAM>(q.wParam), static_cast<LPARAM>(q.lParam)))
        r.error = GetLastError();
      return c->Answer(r, q.id);
    }
    case kRead:
      return c->Answer(Read(hwnd), q.id);
    case kSend: {
      auto p = std::make_shared<Pending>(c, q.id);
      RunOnWindowThread(
          w, [p, q, text = std::move(text)] { return ServeSend(p, q, text); }, true, nullptr);
      return;
    }
    default: {
      auto p = std::make_shared<Pending>(c, q.id);
      RunOnWindowThread(
          w, [p, q] { return ServeJob(p, q); }, true, nullptr);
    }
  }
}

bool SamePeerUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == geteuid();
}

// Reads one request of a connection and serves it; false when the peer is gone or misbehaved.
bool ServeOne(const std::shared_ptr<Connection>& c, std::vector<char>& buffer) {
  ssize_t n;
  do n = recv(c->Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n < static_cast<ssize_t>(sizeof(Request))) return false;
  Request q;
  std::memcpy(&q, buffer.data(), sizeof q);
  std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof q),
                    (static_cast<size_t>(n) - sizeof q) / sizeof(wchar_t));
  Serve(c, q, std::move(text));
  return true;
}

// The port's one thread: takes peers (of this user only) and serves each one's requests in turn,
// over connections the peers keep.
void PortLoop(int listener) {
  const int poll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = listener;
  if (poll < 0 || epoll_ctl(poll, EPOLL_CTL_ADD, listener, &e) != 0) return;
  std::map<int, std::shared_ptr<Connection>> peers;
  std::vector<char> buffer(sizeof(Request) + kMaxText * sizeof(wchar_t));
  for (;;) {
    epoll_event ready[16];
    const int n = epoll_wait(poll, ready, 16, -1);
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        auto c = std::make_shared<Connection>(peer);
        epoll_event in{};
        in.events = EPOLLIN;
        in.data.fd = peer;
        if (SamePeerUser(peer) && epoll_ctl(poll, EPOLL_CTL_ADD, peer, &in) == 0) peers.emplace(peer, c);
        continue;
      }
      auto it = peers.find(fd);
      if (it == peers.end() || ServeOne(it->second, buffer)) continue;
      epoll_ctl(poll, EPOLL_CTL_DEL, fd, nullptr);
      peers.erase(it);  // answers still on their way hold the connection
    }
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

// A connection to another process's port, used by one request at a time and kept for the next.
struct Link {
  explicit Link(int fd) : fd(fd) {}
  ~Link() { close(fd); }
  const int fd;
  uint32_t lastId = 0;
  bool polled = false;  // added to the reader's epoll set
  std::vector<char> buffer = std::vector<char>(sizeof(RemoteReply) + kMaxText * sizeof(wchar_t));
  // Of the request in flight; written by whoever reads the reply before `done` is signalled.
  std::shared_ptr<SentMessage> done;
  RemoteReply reply;
  std::wstring text;
};

// Reads the answer to the link's last request; false when the owner closed the connection
// unanswered (it ended) or answered something else.
bool ReadReply(Link& link, int flags) {
  ssize_t n;
  do n = recv(link.fd, link.buffer.data(), link.buffer.size(), flags);
  while (n < 0 && errno == EINTR);
  if (n < static_cast<ssize_t>(sizeof(RemoteReply))) return false;
  std::memcpy(&link.reply, link.buffer.data(), sizeof link.reply);
  link.text.assign(reinterpret_cast<const wchar_t*>(link.buffer.data() + sizeof link.reply),
                   (static_cast<size_t>(n) - sizeof link.reply) / sizeof(wchar_t));
  return link.reply.id == link.lastId;
}

// The process's one reader of replies to sends: turns each into a signalled send, so that the
// sender serves its own incoming sends while it waits and can give up at its time-out.
class Replies {
 public:
  static Replies& Get() {
    static auto* replies = new Replies;  // its thread outlives static destructors
    return *replies;
  }
  // Watches the link for the reply to the request just sent; false when it cannot.
  bool Watch(const std::shared_ptr<Link>& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t token = ++lastToken_;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLONESHOT;
    e.data.u64 = token;
    if (poll_ < 0 || epoll_ctl(poll_, link->polled ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, link->fd, &e) != 0) return false;
    link->polled = true;
    watched_.emplace(token, link);
    return true;
  }
  // Stops watching a link given up on (its reply may be being read now: that one is dropped).
  void Unwatch(const std::shared_ptr<Link>& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(watched_, [&link](const auto& entry) { return entry.second == link; });
  }

 private:
  Replies() : poll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (poll_ >= 0) std::thread([this] { Loop(); }).detach();
  }
  void Loop() {
    for (;;) {
      epoll_event ready[16];
      const int n = epoll_wait(poll_, ready, 16, -1);
      for (int i = 0; i < n; ++i) Take(ready[i].data.u64);
    }
  }
  void Take(uint64_t token) {
    std::shared_ptr<Link> link;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = watched_.find(token);
      if (it == watched_.end()) return;  // given up meanwhile
      link = std::move(it->second);
      watched_.erase(it);
    }
    const bool ok = ReadReply(*link, MSG_DONTWAIT);
    std::lock_guard<std::mutex> lock(sync::Lock());
    if (!ok) return link->done->Abort();
    link->done->done = true;
    link->done->WakeWaiters();
  }

  const int poll_;
  std::mutex mutex_;
  uint64_t lastToken_ = 0;                                       // mutex_
  std::unordered_map<uint64_t, std::shared_ptr<Link>> watched_;  // mutex_
};

// Per machine: the rows asked for posts and sends, and idle links to each owner.
struct Peers {
  std::mutex mutex;
  std::unordered_map<uint32_t, windowdir::Row> rows;                      // mutex; by handle
  std::unordered_map<uint32_t, std::vector<std::shared_ptr<Link>>> idle;  // mutex; by pid
};

machine::PerMachine<Peers>& AllPeers() {
  static auto* peers = new machine::PerMachine<Peers>([] { return std::make_shared<Peers>(); });
  return *peers;
}

constexpr size_t kIdleLinks = 4;

// An owner that did not answer as a live one: nothing of it is kept.
void ForgetOwner(uint32_t pid) {
  auto peers = AllPeers().Get();
  std::lock_guard<std::mutex> lock(peers->mutex);
  peers->idle.erase(pid);
  std::erase_if(peers->rows, [pid](const auto& entry) { return entry.second.pid == pid; });
}

void ForgetWindow(uint32_t hwnd) {
  auto peers = AllPeers().Get();
  std::lock_guard<std::mutex> lock(peers->mutex);
  peers->rows.erase(hwnd);
}

// An idle link to the row's owner, or a new one to the process that started when the row says
// (its start is read once per connection: a pid taken by a later process is not the owner).
std::shared_ptr<Link> TakeLink(const windowdir::Row& row, bool* reused) {
  auto peers = AllPeers().Get();
  {
    std::lock_guard<std::mutex> lock(peers->mutex);
    auto& idle = peers->idle[row.pid];
    *reused = !idle.empty();
    if (*reused) {
      auto link = std::move(idle.back());
      idle.pop_back();
      return link;
    }
  }
  const int fd = Connect(row.pid);
  if (fd < 0) return nullptr;
  auto link = std::make_shared<Link>(fd);
  if (row.start && windowdir::ProcessStart(row.pid) != row.start) return nullptr;
  return link;
}

void KeepLink(uint32_t pid, std::shared_ptr<Link> link) {
  auto peers = AllPeers().Get();
  std::lock_guard<std::mutex> lock(peers->mutex);
  auto& idle = peers->idle[pid];
  if (idle.size() < kIdleLinks) idle.push_back(std::move(link));
}

// Sends the request on a link to the owner: an idle one, or a new one when the idle one's peer
// has closed it; null when the owner cannot be reached.
std::shared_ptr<Link> SendRequest(const windowdir::Row& row, Request q, const std::wstring& text) {
  for (;;) {
    bool reused = false;
    auto link = TakeLink(row, &reused);
    if (!link) return nullptr;
    q.id = ++link->lastId;
    iovec parts[2] = {{&q, sizeof q},
                      {const_cast<wchar_t*>(text.data()), std::min(text.size(), kMaxText - 1) * sizeof(wchar_t)}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = text.empty() ? 1 : 2;
    if (sendmsg(link->fd, &m, MSG_NOSIGNAL) >= 0) return link;
    if (!reused) return nullptr;
  }
}

// The owner's answer to the request: its error, or 1400 when the owner is gone (nothing of it is
// kept then) or the window is (its row is dropped).
uint32_t Settle(const windowdir::Row& row, std::shared_ptr<Link> link, bool answered) {
  if (!answered) {
    ForgetOwner(row.pid);
    return ERROR_INVALID_WINDOW_HANDLE;
  }
  if (link->reply.error == ERROR_INVALID_WINDOW_HANDLE) ForgetWindow(row.hwnd);
  KeepLink(row.pid, std::move(link));
  return 0;
}

uint32_t Ask(const windowdir::Row& row, const Request& q, const std::wstring& text, RemoteReply* reply,
             std::wstring* textOut, bool serve, UINT timeout, bool block) {
  auto link = SendRequest(row, q, text);
  if (!link) {
    ForgetOwner(row.pid);
    return ERROR_INVALID_WINDOW_HANDLE;
  }
  if (!serve) {
    if (uint32_t e = Settle(row, link, ReadReply(*link, 0))) return e;
    *reply = link->reply;
    return reply->error;
  }
  link->done = std::make_shared<SentMessage>();
  if (!Replies::Get().Watch(link)) return ERROR_INVALID_WINDOW_HANDLE;
  LRESULT unused = 0;
  if (!AwaitRemote(link->done, block, timeout, &unused)) {
    const DWORD e = GetLastError();
    // A late reply would answer the next request on this link: it is not kept.
    Replies::Get().Unwatch(link);
    if (e != ERROR_TIMEOUT) ForgetOwner(row.pid);
    return e;
  }
  Settle(row, link, true);
  *reply = link->reply;
  if (textOut) *textOut = link->text;
  return reply->error;
}

}  // namespace

uint32_t Handle32(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

namespace {

// Whether the value can be a window handle of another process (the desktop's is everyone's).
bool ForeignShape(HWND hwnd) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  return (value & 3) == 2 && value <= 0x7FFFFFFF && value != windowdir::kDesktop;
}

}  // namespace

std::optional<windowdir::Row> Foreign(HWND hwnd) {
  if (!ForeignShape(hwnd)) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(sync::Lock());
    if (Find(hwnd)) return std::nullopt;
  }
  auto row = windowdir::Get(Handle32(hwnd));
  if (!row || row->pid == GetCurrentProcessId()) return std::nullopt;
  return row;
}

std::optional<windowdir::Row> ForeignOwner(HWND hwnd) {
  if (!ForeignShape(hwnd)) return std::nullopt;
  auto peers = AllPeers().Get();
  {
    std::lock_guard<std::mutex> lock(peers->mutex);
    auto it = peers->rows.find(Handle32(hwnd));
    if (it != peers->rows.end()) return it->second;
  }
  auto row = Foreign(hwnd);
  if (!row) return row;
  std::lock_guard<std::mutex> lock(peers->mutex);
  peers->rows.emplace(row->hwnd, *row);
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
