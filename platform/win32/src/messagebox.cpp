#include <windows.h>

#include <string>

#include "qx/machine.h"
#include "qx/utf8.h"

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  qx::machine::Json line = qx::machine::Json::object();
  line["owner"] = reinterpret_cast<uintptr_t>(hWnd);
  line["caption"] = qx::utf8::Encode(lpCaption ? lpCaption : L"Error");
  line["text"] = qx::utf8::Encode(lpText ? lpText : L"");
  line["type"] = uType;
  qx::machine::RecordOut("messageboxes.jsonl", line);
  return IDOK;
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
