// The advert module (adv.dll): one shared manager for the bottom bar and a new one for each
// advert action. What an action does is the maker's business; here it is a download: Open is one
// line in the machine's out/adv.jsonl, the status texts of machine.json "adv" come step_ms apart
// from a thread of the module's own, then the first text is opened through the shell when it is a
// web address, and Open answers what "adv" names.
// The shared manager's Open returns at once and its texts reach the callback on the thread that
// called Open, through that thread's messages (the bar runs them in its page, a window of that
// thread). An action manager's Open runs on the caller's worker until its download has ended, and
// its texts reach the callback on the download's thread.
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <cwctype>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdvertiseMgrExport.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

std::string U8(const wchar_t* text) { return text ? qx::utf8::Encode(text) : ""; }

bool IsWebAddress(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

// One download on a thread of its own: each text step_ms after the one before it (the first
// after the start), waiting on the process clock; then the link is opened. A stop cuts the wait
// short and reports nothing more.
class Download {
 public:
  Download(const qx::machine::Advert& adv, std::wstring link, std::function<void(const std::wstring&)> report)
      : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, adv, link = std::move(link), report = std::move(report)] { Run(adv, link, report); });
  }
  ~Download() {
    Stop();
    Join();
    CloseHandle(stop_);
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  void Stop() { SetEvent(stop_); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run(const qx::machine::Advert& adv, const std::wstring& link,
           const std::function<void(const std::wstring&)>& report) {
    for (const std::string& status : adv.statuses) {
      if (WaitForSingleObject(stop_, adv.stepMs) == WAIT_OBJECT_0) return;
      report(qx::utf8::Decode(status));
    }
    if (IsWebAddress(link)) ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  HANDLE stop_;
  std::thread thread_;
};

// Texts handed to the thread that made the mailbox: a hidden window of that thread takes them
// off the queue, so they arrive between its other messages, in order.
class Mailbox {
 public:
  explicit Mailbox(std::function<void(const std::wstring&)> deliver) : deliver_(std::move(deliver)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // On the mailbox's thread. The class goes too: the module may be unloaded next.
  ~Mailbox() {
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    UnregisterClassW(kClass, nullptr);
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  bool OnThisThread() const { return window_ && GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId(); }
  // Any thread.
  void Post(const std::wstring& text) {
    if (!window_) return;
    std::lock_guard<std::mutex> lock(lock_);
    texts_.push_back(text);
    if (texts_.size() == 1) PostMessageW(window_, kMsgTexts, 0, 0);
  }
  // Texts posted and not yet delivered are dropped.
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    texts_.clear();
  }

 private:
  static constexpr const wchar_t* kClass = L"QxAdvertMailbox";
  static constexpr UINT kMsgTexts = WM_APP + 1;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Mailbox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg != kMsgTexts || !self) return DefWindowProcW(hwnd, msg, wp, lp);
    self->DeliverAll();
    return 0;
  }
  // One at a time off the queue: a callback that starts a new download clears what is left.
  void DeliverAll() {
    for (;;) {
      std::wstring text;
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (texts_.empty()) return;
        text = std::move(texts_.front());
        texts_.pop_front();
      }
      deliver_(text);
    }
  }

  std::function<void(const std::wstring&)> deliver_;
  HWND window_ = nullptr;
  std::mutex lock_;
  std::deque<std::wstring> texts_;  // lock_
};

class Manager final : public IBLLAdvertiseMgr {
 public:
  // 0 the shared manager; the action managers count from 1 in the process.
  explicit Manager(int id) : id_(id) {}

  void Reserved0() override {}
  bool Open(const wchar_t* first, const wchar_t* second, const wchar_t* third) override {
    qx::machine::RecordOut(
        "adv.jsonl", {{"mgr", id_}, {"user", user_}, {"flag", flag_}, {"args", {U8(first), U8(second), U8(third)}}});
    const auto snap = qx::machine::Current();
    const std::wstring link = first ? first : L"";
    if (id_ != 0) {
      // An action's own manager: the download runs to its end before Open answers.
      Download(snap->adv, link, [this](const std::wstring& text) { Tell(text); }).Join();
      return snap->adv.openResult;
    }
    // The bar's: a new click replaces the download under way, and what it had not yet shown.
    download_.reset();
    if (!mailbox_ || !mailbox_->OnThisThread()) {
      mailbox_.reset();
      mailbox_ = std::make_unique<Mailbox>([this](const std::wstring& text) { Tell(text); });
    }
    mailbox_->Clear();
    Mailbox* mailbox = mailbox_.get();
    download_ =
        std::make_unique<Download>(snap->adv, link, [mailbox](const std::wstring& text) { mailbox->Post(text); });
    return snap->adv.openResult;
  }
  void SetCallback(IBLLAdvertiseMgrInterface* callback) override { callback_ = callback; }
  void SetUserId(const wchar_t* userId) override { user_ = U8(userId); }
  void SetFlag(bool flag) override { flag_ = flag; }

  // The shared manager forgets its caller when the program lets it go: the download under way
  // stops and nothing more reaches the callback.
  void Reset() {
    download_.reset();
    mailbox_.reset();
    callback_ = nullptr;
    user_.clear();
    flag_ = false;
  }

 private:
  void Tell(const std::wstring& text) {
    if (callback_) callback_->OnStatus(text.c_str());
  }

  const int id_;
  IBLLAdvertiseMgrInterface* callback_ = nullptr;
  std::string user_;
  bool flag_ = false;
  std::unique_ptr<Mailbox> mailbox_;    // the shared manager's, on the thread of its Open
  std::unique_ptr<Download> download_;  // the shared manager's download under way
};

Manager g_shared(0);
std::atomic<int> g_made{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL() { return &g_shared; }

__attribute__((visibility("default"))) void releaseBLLAdvertiseMgrDLL() { g_shared.Reset(); }

__attribute__((visibility("default"))) IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL2() { return new Manager(++g_made); }

__attribute__((visibility("default"))) void releaseBLLAdvertiseMgrDLL2(IBLLAdvertiseMgr** manager) {
  if (!manager) return;
  delete static_cast<Manager*>(*manager);
  *manager = nullptr;
}

}  // extern "C"
