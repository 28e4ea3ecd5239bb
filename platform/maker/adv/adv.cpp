// The advert module (adv.dll): one shared manager for the bottom bar and a new one for each
// advert action. What an action does is the maker's business; here Open is one line in the
// machine's out/adv.jsonl, the status texts of machine.json "adv" reported to the callback on the
// calling thread, the first text opened through the shell when it is a web address, and the
// answer "adv" names.
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <cwctype>
#include <string>

#include "AdvertiseMgrExport.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

std::string U8(const wchar_t* text) { return text ? qx::utf8::Encode(text) : ""; }

bool IsWebAddress(const wchar_t* text) {
  std::wstring lower = text ? text : L"";
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

class Manager final : public IBLLAdvertiseMgr {
 public:
  // 0 the shared manager; the action managers count from 1 in the process.
  explicit Manager(int id) : id_(id) {}

  void Reserved0() override {}
  bool Open(const wchar_t* first, const wchar_t* second, const wchar_t* third) override {
    qx::machine::RecordOut(
        "adv.jsonl", {{"mgr", id_}, {"user", user_}, {"flag", flag_}, {"args", {U8(first), U8(second), U8(third)}}});
    const auto snap = qx::machine::Current();
    // Each text comes step_ms after the one before it, the first after the call.
    for (const std::string& status : snap->adv.statuses) {
      if (snap->adv.stepMs) Sleep(snap->adv.stepMs);
      if (callback_) callback_->OnStatus(qx::utf8::Decode(status).c_str());
    }
    if (IsWebAddress(first)) ShellExecuteW(nullptr, L"open", first, nullptr, nullptr, SW_SHOWNORMAL);
    return snap->adv.openResult;
  }
  void SetCallback(IBLLAdvertiseMgrInterface* callback) override { callback_ = callback; }
  void SetUserId(const wchar_t* userId) override { user_ = U8(userId); }
  void SetFlag(bool flag) override { flag_ = flag; }

  // The shared manager forgets its caller when the program lets it go.
  void Reset() {
    callback_ = nullptr;
    user_.clear();
    flag_ = false;
  }

 private:
  const int id_;
  IBLLAdvertiseMgrInterface* callback_ = nullptr;
  std::string user_;
  bool flag_ = false;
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
