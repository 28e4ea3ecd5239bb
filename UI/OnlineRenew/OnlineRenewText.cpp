#include "OnlineRenewText.h"

#include <windows.h>

std::string WideToAnsiString(std::wstring_view text) {
  if (text.empty()) return std::string();
  // A view need not be terminated: convert a terminated copy of what lies before its first NUL.
  std::wstring terminated(text.substr(0, text.find(L'\0')));
  int size = WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, terminated.c_str(), -1, out.data(), size, nullptr, nullptr) != size)
    return std::string();
  out.resize(static_cast<size_t>(size - 1));
  return out;
}
