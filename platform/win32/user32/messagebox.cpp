// Message boxes: nobody sees them; each is recorded and answered at once.
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

#include "qx/machine.h"
#include "qx/ui.h"
#include "qx/utf8.h"

namespace {

std::mutex g_mutex;
std::deque<int> g_answers;  // g_mutex

// The button a user who just presses Enter would choose.
int DefaultButton(UINT type) {
  static const std::vector<int> buttons[] = {
      {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO}, {IDRETRY, IDCANCEL},
  };
  const UINT kind = type & MB_TYPEMASK;
  const auto& list = kind < std::size(buttons) ? buttons[kind] : buttons[0];
  const size_t index = (type & MB_DEFMASK) >> 8;
  return index < list.size() ? list[index] : list[0];
}

int Answer(const std::string& caption, const std::string& text, UINT type) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_answers.empty()) {
      int a = g_answers.front();
      g_answers.pop_front();
      return a;
    }
  }
  auto snap = qx::machine::Current();
  for (const auto& r : snap->messageboxAnswers) {
    if (r.caption && *r.caption != caption) continue;
    if (r.text && text.find(*r.text) == std::string::npos) continue;
    return r.answer;
  }
  return DefaultButton(type);
}

}  // namespace

void qx::ui::QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.push_back(answer);
}

// A WM_QUIT waiting in the thread's queue: the box's own loop would take it first, close and post
// it again, so the box answers 0 (no button) and the quit stays for the loops outside.
static bool QuitPending() {
  MSG msg{};
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) && msg.message == WM_QUIT;
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::string caption = qx::utf8::Encode(lpCaption ? lpCaption : L"Error");
  const std::string text = qx::utf8::Encode(lpText ? lpText : L"");
  const int answer = QuitPending() ? 0 : Answer(caption, text, uType);
  qx::machine::Json line = qx::machine::Json::object();
  line["owner"] = reinterpret_cast<uintptr_t>(hWnd);
  line["caption"] = caption;
  line["text"] = text;
  line["type"] = uType;
  line["answer"] = answer;
  line["thread"] = GetCurrentThreadId();
  qx::machine::RecordOut("messageboxes.jsonl", line);
  return answer;
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  auto widen = [](LPCSTR s) -> std::wstring {
    if (!s) return L"";
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 0) return L"";
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
  };
  std::wstring text = widen(lpText);
  std::wstring caption = widen(lpCaption);
  return MessageBoxW(hWnd, text.c_str(), lpCaption ? caption.c_str() : nullptr, uType);
}
