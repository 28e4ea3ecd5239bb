// The CLIPBOARD selection: a connection of its own with an unmapped window, served by a thread of
// its own, so the clipboard works from any thread, in processes without hosts, and while the UI
// thread is busy (as the clipboard's data is served on Windows without its owner).
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "qx/selection.h"

namespace qx::selection {

namespace {

// Text larger than this goes in INCR pieces (well below any server's request size).
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kMostRead = 16u << 20;

struct Names {
  Atom clipboard, targets, timestamp, utf8, incr, property;
};

// A text going to a requestor piece by piece (INCR).
struct Transfer {
  std::string data;
  Atom type;
  size_t sent = 0;
};

class Server {
 public:
  bool Open() {
    const char* backend = getenv("QX_BACKEND");
    const char* display = getenv("DISPLAY");
    if ((backend && std::string(backend) == "headless") || !display || !*display) return false;
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return false;
    XSetIOErrorExitHandler(dpy_, OnLost, this);
    const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "INCR", "_QX_CLIPBOARD"};
    XInternAtoms(dpy_, const_cast<char**>(names), 6, False, reinterpret_cast<Atom*>(&n_));
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, win_, PropertyChangeMask);
    XFlush(dpy_);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { Serve(); }).detach();
    return true;
  }

  void Offer(const std::string& utf8, bool hasText) {
    std::lock_guard<std::mutex> lock(lock_);
    if (lost_) return;
    text_ = utf8;
    hasText_ = hasText;
    XSetSelectionOwner(dpy_, n_.clipboard, win_, CurrentTime);
    owned_ = XGetSelectionOwner(dpy_, n_.clipboard) == win_;
    Settle();
  }

  bool OwnedElsewhere() {
    std::lock_guard<std::mutex> lock(lock_);
    if (lost_) return false;
    Window owner = XGetSelectionOwner(dpy_, n_.clipboard);
    Settle();
    return owner != None && owner != win_;
  }

  std::optional<std::string> Read() {
    std::lock_guard<std::mutex> lock(lock_);
    if (lost_) return std::nullopt;
    // A property of its own for each read: an owner whose transfer was dropped may still write
    // its pieces into the last one.
    n_.property = XInternAtom(dpy_, ("_QX_CLIPBOARD_" + std::to_string(++reads_)).c_str(), False);
    XConvertSelection(dpy_, n_.clipboard, n_.utf8, n_.property, win_, CurrentTime);
    auto result = Receive(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    XDeleteProperty(dpy_, win_, n_.property);
    Settle();
    return result;
  }

 private:
  // Called where Xlib would exit the process, inside a call made with lock_ held: the server went
  // away, as at the end of the session. The connection is dead from here on; the clipboard goes
  // on as the process's own, and the session's end is the main connection's to tell.
  static void OnLost(Display*, void* self) { static_cast<Server*>(self)->lost_ = true; }

  // Holds lock_: events that came while we read are served before the thread polls again.
  void Settle() {
    while (!lost_ && XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      Handle(e);
    }
    if (lost_) return;
    XFlush(dpy_);
    uint64_t one = 1;
    if (write(wake_, &one, sizeof(one)) < 0) return;
  }

  void Serve() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, -1);
      uint64_t count;
      if (read(wake_, &count, sizeof(count)) < 0) count = 0;
      std::lock_guard<std::mutex> lock(lock_);
      while (!lost_ && XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        Handle(e);
      }
      if (lost_) return;
      XFlush(dpy_);
    }
  }

  // Waits for our conversion's answer (and its INCR pieces) until the deadline.
  std::optional<std::string> Receive(std::chrono::steady_clock::time_point deadline) {
    std::string out;
    bool incr = false;
    for (;;) {
      XEvent e;
      if (!Next(&e, deadline)) return std::nullopt;
      if (e.type == SelectionNotify && e.xselection.requestor == win_) {
        if (e.xselection.property == None) return std::nullopt;
        Atom type;
        if (!Take(&out, &type)) return std::nullopt;
        if (type != n_.incr) return out;
        incr = true;
        out.clear();
        continue;
      }
      if (incr && e.type == PropertyNotify && e.xproperty.window == win_ && e.xproperty.atom == n_.property &&
          e.xproperty.state == PropertyNewValue) {
        const size_t before = out.size();
        Atom type;
        if (!Take(&out, &type)) return std::nullopt;
        if (out.size() == before) return out;
        if (out.size() > kMostRead) return std::nullopt;
        continue;
      }
      Handle(e);
    }
  }

  // Reads and deletes our property, appending its bytes; an INCR answer's size over the limit fails.
  bool Take(std::string* out, Atom* type) {
    int format;
    unsigned long items, rest;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, win_, n_.property, 0, (kMostRead + 4) / 4, True, AnyPropertyType, type, &format,
                           &items, &rest, &data) != Success)
      return false;
    bool ok = rest == 0;
    if (*type == n_.incr && items && format == 32)
      ok = ok && static_cast<unsigned long>(reinterpret_cast<long*>(data)[0]) <= kMostRead;
    else if (data && format == 8)
      out->append(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return ok && out->size() <= kMostRead;
  }

  bool Next(XEvent* e, std::chrono::steady_clock::time_point deadline) {
    while (!XPending(dpy_)) {
      if (lost_) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
    XNextEvent(dpy_, e);
    return true;
  }

  void Handle(XEvent& e) {
    if (e.type == SelectionClear && e.xselectionclear.selection == n_.clipboard) owned_ = false;
    if (e.type == SelectionRequest) Answer(e.xselectionrequest);
    if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) Continue(e.xproperty.window, e.xproperty.atom);
  }

  std::string Latin1() const {
    std::string out;
    for (size_t i = 0; i < text_.size();) {
      unsigned char c = text_[i];
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      unsigned cp = len == 1 ? c : c & (0x7F >> len);
      for (int k = 1; k < len && i + k < text_.size(); ++k) cp = (cp << 6) | (text_[i + k] & 0x3F);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += len;
    }
    return out;
  }

  // Holds lock_.
  bool Put(const XSelectionRequestEvent& r, Atom property) {
    if (r.target == n_.targets) {
      Atom targets[] = {n_.targets, n_.timestamp, n_.utf8, XA_STRING};
      XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), hasText_ ? 4 : 2);
      return true;
    }
    if (r.target == n_.timestamp) {
      long now = CurrentTime;
      XChangeProperty(dpy_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&now), 1);
      return true;
    }
    if (!hasText_ || (r.target != n_.utf8 && r.target != XA_STRING)) return false;
    std::string data = r.target == n_.utf8 ? text_ : Latin1();
    if (data.size() <= kPiece) {
      XChangeProperty(dpy_, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
      return true;
    }
    long size = static_cast<long>(data.size());
    XSelectInput(dpy_, r.requestor, PropertyChangeMask);
    XChangeProperty(dpy_, r.requestor, property, n_.incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size),
                    1);
    transfers_[{r.requestor, property}] = Transfer{std::move(data), r.target};
    return true;
  }

  void Answer(const XSelectionRequestEvent& r) {
    Atom property = r.property == None ? r.target : r.property;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = owned_ && r.selection == n_.clipboard && Put(r, property) ? property : None;
    XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  }

  // The requestor took a piece: the next one, or the empty one that ends the transfer.
  void Continue(Window requestor, Atom property) {
    auto it = transfers_.find({requestor, property});
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    const size_t n = std::min(kPiece, t.data.size() - t.sent);
    XChangeProperty(dpy_, requestor, property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.sent), static_cast<int>(n));
    t.sent += n;
    if (n == 0) {
      XSelectInput(dpy_, requestor, NoEventMask);
      transfers_.erase(it);
    }
  }

  std::mutex lock_;
  Display* dpy_ = nullptr;  // lock_
  Window win_ = 0;
  Names n_{};
  int wake_ = -1;
  unsigned reads_ = 0;                                     // lock_
  std::string text_;                                       // lock_
  bool hasText_ = false, owned_ = false;                   // lock_
  bool lost_ = false;                                      // lock_
  std::map<std::pair<Window, Atom>, Transfer> transfers_;  // lock_
};

Server* Get() {
  static Server* server = [] {
    auto* s = new Server;
    return s->Open() ? s : (delete s, nullptr);
  }();
  return server;
}

}  // namespace

bool Available() { return Get() != nullptr; }

void Offer(const std::string& utf8, bool hasText) {
  if (Server* s = Get()) s->Offer(utf8, hasText);
}

bool OwnedElsewhere() { return Get() && Get()->OwnedElsewhere(); }

std::optional<std::string> ReadElsewhere() { return Get() ? Get()->Read() : std::nullopt; }

}  // namespace qx::selection
