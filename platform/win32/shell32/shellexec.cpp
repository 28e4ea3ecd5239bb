// Shell execute: the machine has no browser, so opening a web address is recorded instead.
#include <windows.h>

#include <cwctype>
#include <string>

#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<wchar_t>(std::towlower(s[i])) != prefix[i]) return false;
  return true;
}

// An absolute http or https address with a host.
bool IsWebAddress(const std::wstring& s) {
  for (const wchar_t* scheme : {L"http://", L"https://"})
    if (StartsWithNoCase(s, scheme)) {
      size_t host = wcslen(scheme);
      return s.size() > host && s[host] != L'/' && s.find_first_of(L" \t\r\n") == std::wstring::npos;
    }
  return false;
}

HINSTANCE Result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

}  // namespace

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  std::wstring verb = lpOperation ? lpOperation : L"";
  std::wstring file = lpFile ? lpFile : L"";
  if (!(verb.empty() || verb == L"open") || !IsWebAddress(file)) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return Result(SE_ERR_NOASSOC);
  }
  qx::machine::Json line = qx::machine::Json::object();
  line["owner"] = reinterpret_cast<uintptr_t>(hwnd);
  line["verb"] = qx::utf8::Encode(verb.empty() ? L"open" : verb);
  line["file"] = qx::utf8::Encode(file);
  line["parameters"] = qx::utf8::Encode(lpParameters ? lpParameters : L"");
  line["directory"] = qx::utf8::Encode(lpDirectory ? lpDirectory : L"");
  line["show"] = nShowCmd;
  qx::machine::RecordOut("shellexecute.jsonl", line);
  return Result(42);
}
