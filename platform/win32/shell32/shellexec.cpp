// Shell execute: programs start as CreateProcessW starts them; the machine has no browser or
// file manager, so opening a web address or a folder is recorded instead.
#include <shellapi.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>

#include "qx/files.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"

namespace {

constexpr INT_PTR kDone = 42;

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

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

struct Request {
  HWND owner = nullptr;
  std::wstring verb, file, parameters, directory;
  int show = 0;
};

struct Outcome {
  DWORD error = 0;
  INT_PTR code = kDone;
  HANDLE process = nullptr;
};

Outcome Refused(DWORD error, INT_PTR code) { return Outcome{error, code, nullptr}; }

Outcome Record(const Request& r) {
  qx::machine::Json line = qx::machine::Json::object();
  line["owner"] = reinterpret_cast<uintptr_t>(r.owner);
  line["verb"] = qx::utf8::Encode(r.verb);
  line["file"] = qx::utf8::Encode(r.file);
  line["parameters"] = qx::utf8::Encode(r.parameters);
  line["directory"] = qx::utf8::Encode(r.directory);
  line["show"] = r.show;
  qx::machine::RecordOut("shellexecute.jsonl", line);
  return Outcome{};
}

INT_PTR CodeOf(DWORD error) {
  if (error == ERROR_BAD_EXE_FORMAT) return ERROR_BAD_FORMAT;
  return error <= 32 ? static_cast<INT_PTR>(error) : SE_ERR_NOASSOC;
}

Outcome Start(const Request& r) {
  std::optional<qx::process::ChildTokenScope> elevated;
  if (r.verb == L"runas") {
    if (!qx::machine::Current()->user.admin) return Refused(ERROR_CANCELLED, SE_ERR_ACCESSDENIED);
    elevated.emplace(qx::process::kTokenFull);
  }
  std::wstring line = r.file.find_first_of(L" \t") == std::wstring::npos ? r.file : L"\"" + r.file + L"\"";
  if (!r.parameters.empty()) line += L" " + r.parameters;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(r.show);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      r.directory.empty() ? nullptr : r.directory.c_str(), &si, &pi)) {
    DWORD e = GetLastError();
    return Refused(e, CodeOf(e));
  }
  CloseHandle(pi.hThread);
  return Outcome{0, kDone, pi.hProcess};
}

bool IsFolder(const std::wstring& file) {
  qx::files::Target t;
  return qx::files::Resolve(file, &t) == 0 && t.exists && S_ISDIR(t.target.st_mode);
}

Outcome Execute(const Request& r) {
  if (r.verb != L"open" && r.verb != L"runas") return Refused(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
  if (r.file.empty() || r.file.find(L"://") != std::wstring::npos) {
    if (r.verb == L"open" && IsWebAddress(r.file)) return Record(r);
    return Refused(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
  }
  if (IsFolder(r.file)) return r.verb == L"open" ? Record(r) : Refused(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
  std::string host;
  DWORD e = qx::process::ResolveProgram(r.file, &host);
  if (e == ERROR_BAD_EXE_FORMAT) return Refused(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);  // a document
  if (e) return Refused(e, CodeOf(e));
  return Start(r);
}

Request MakeRequest(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show) {
  Request r;
  r.owner = hwnd;
  r.verb = verb && *verb ? Lower(verb) : L"open";
  r.file = file ? file : L"";
  r.parameters = parameters ? parameters : L"";
  r.directory = directory ? directory : L"";
  r.show = show;
  return r;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
  Outcome o = Execute(MakeRequest(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd));
  if (o.process) CloseHandle(o.process);
  SetLastError(o.error);
  return reinterpret_cast<HINSTANCE>(o.code);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SHELLEXECUTEINFOW& info = *pExecInfo;
  if (ULONG rest =
          info.fMask & ~ULONG{SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_UNICODE})
    qx::Fixme("ShellExecuteExW", "mask 0x%08x ignored", rest);
  Outcome o =
      Execute(MakeRequest(info.hwnd, info.lpVerb, info.lpFile, info.lpParameters, info.lpDirectory, info.nShow));
  info.hInstApp = reinterpret_cast<HINSTANCE>(o.code);
  info.hProcess = nullptr;
  if (o.process && (info.fMask & SEE_MASK_NOCLOSEPROCESS))
    info.hProcess = o.process;
  else if (o.process)
    CloseHandle(o.process);
  SetLastError(o.error);
  return o.error ? FALSE : TRUE;
}

BOOL IsUserAnAdmin() { return qx::process::Elevated() ? TRUE : FALSE; }
