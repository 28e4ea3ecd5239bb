#include "AdvertiseCopyData.h"

#include <mutex>
#include <set>

namespace {

// The texts of the sends under way in this process; a nested send may carry the same text again.
std::mutex g_sendingLock;
std::multiset<const wchar_t*> g_sending;  // g_sendingLock

bool IsBeingSent(const wchar_t* text) {
  std::lock_guard<std::mutex> lock(g_sendingLock);
  return text && g_sending.count(text) > 0;
}

class SendingText {
 public:
  explicit SendingText(const wchar_t* text) : text_(text) {
    std::lock_guard<std::mutex> lock(g_sendingLock);
    at_ = g_sending.insert(text_);
  }
  ~SendingText() {
    std::lock_guard<std::mutex> lock(g_sendingLock);
    g_sending.erase(at_);
  }
  SendingText(const SendingText&) = delete;
  SendingText& operator=(const SendingText&) = delete;

 private:
  const wchar_t* text_;
  std::multiset<const wchar_t*>::iterator at_;
};

}  // namespace

const CopyDataMsg* CopyDataMsg::FromCopyData(const COPYDATASTRUCT* data) {
  if (!data || data->cbData != sizeof(CopyDataMsg) || !data->lpData) return nullptr;
  const auto* msg = static_cast<const CopyDataMsg*>(data->lpData);
  return IsBeingSent(msg->text_ptr) ? msg : nullptr;
}

bool SendCopyData(const void* data, DWORD size, HWND window, WPARAM wParam) {
  if (!window) return false;
  COPYDATASTRUCT copy{0, size, const_cast<void*>(data)};
  return SendMessageW(window, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&copy)) != 0;
}

bool SendCopyDataMsg(const CopyDataMsg& msg, HWND window, WPARAM wParam) {
  SendingText sending(msg.text_ptr);
  return SendCopyData(&msg, sizeof msg, window, wParam);
}
