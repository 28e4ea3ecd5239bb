// cmd /c TEXT: runs one program line through CreateProcessW. No built-ins, no operators, never a
// host shell: a line with & | < > ^ % is refused.
#include <windows.h>

#include "common.h"
#include "qx/process.h"

namespace qxtools {

int Cmd(const Tool& tool) {
  std::wstring rest = tool.argsText;
  bool run = false;
  for (;;) {
    size_t blank = rest.find_first_of(L" \t");
    std::wstring word = Lower(rest.substr(0, blank));
    if (word != L"/c" && word != L"/k" && word != L"/s" && word != L"/d" && word != L"/q") break;
    size_t next = blank == std::wstring::npos ? std::wstring::npos : rest.find_first_not_of(L" \t", blank);
    rest = next == std::wstring::npos ? L"" : rest.substr(next);
    if (word == L"/c" || word == L"/k") {
      run = true;
      break;
    }
  }
  if (!run || rest.empty()) return 0;
  // One pair of outer quotes goes, as cmd takes them off.
  if (rest.front() == L'"') {
    size_t last = rest.rfind(L'"');
    rest = last > 0 ? rest.substr(1, last - 1) + rest.substr(last + 1) : rest.substr(1);
  }
  if (rest.find_first_of(L"&|<>^%") != std::wstring::npos) {
    Line(L"The syntax of the command is incorrect.");
    return 1;
  }
  auto words = qx::process::SplitCommandLine(rest);
  std::string host;
  if (words.empty() || words[0].empty() || qx::process::ResolveProgram(words[0], &host) != 0) {
    Line(L"'" + (words.empty() ? rest : words[0]) + L"' is not recognized as an internal or external command,");
    Line(L"operable program or batch file.");
    return 9009;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, rest.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    Line(SystemText(GetLastError()));
    return static_cast<int>(GetLastError());
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace qxtools
