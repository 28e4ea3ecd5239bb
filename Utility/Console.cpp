#include "Console.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <cstdarg>
#include <vector>

#include "CommandInteraction.h"
#include "StringConvert.h"
#include "StringHelper.h"

namespace console {
namespace {

std::string ToAnsi(const std::wstring& text) {
  std::string out;
  WideToCodePage(text, TextEncoding::Ansi, out);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  CodePageToWide(text, TextEncoding::Utf8, out);
  return out;
}

void CloseAndClear(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// "qx-console --title <program file name>调试窗口": the viewer shows the title, never runs a line.
std::wstring ViewerCommandLine() {
  std::wstring line = L"qx-console";
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return line;
  std::wstring program(path, n);
  std::wstring title = program.substr(program.find_last_of(L"\\/") + 1) + L"调试窗口";
  return line + L" --title " + command_interaction::QuoteArgument(title);
}

}  // namespace

Console::Console() : prefix_(L"[log]"), exitText_(L"主进程已结束!") {}

Console::~Console() {
  if (process_ && !HasEnded()) WriteLine(exitText_);
  if (process_) {
    if (endChildAtExit_) TerminateProcess(process_, 0);
    CloseHandle(process_);
    process_ = nullptr;
  }
  ClosePipes();
}

Console& Console::Instance() {
  static Console instance;
  return instance;
}

void Console::ClosePipes() {
  CloseAndClear(inputRead_);
  CloseAndClear(inputWrite_);
  CloseAndClear(outputRead_);
  CloseAndClear(outputWrite_);
}

DWORD Console::Start() {
  if (process_) {
    TerminateProcess(process_, 0);
    CloseAndClear(process_);
  }
  ClosePipes();

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&inputRead_, &inputWrite_, &inherit, 0)) return GetLastError();
  if (!CreatePipe(&outputRead_, &outputWrite_, &inherit, 0)) return GetLastError();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead_;
  startup.hStdError = outputWrite_;

  HANDLE token = nullptr;
  WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token);
  LPVOID environment = nullptr;
  if (!CreateEnvironmentBlock(&environment, token, FALSE)) {
    DWORD error = GetLastError();
    CloseAndClear(token);
    return error;
  }

  std::wstring commandLine = ViewerCommandLine();
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessAsUserW(
      token, nullptr, commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_BREAKAWAY_FROM_JOB | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, environment,
      nullptr, &startup, &info);
  DWORD error = started ? ERROR_SUCCESS : GetLastError();
  DestroyEnvironmentBlock(environment);
  // Nothing needs the session user's token once the viewer runs (or failed to).
  CloseAndClear(token);
  if (!started) {
    ClosePipes();
    return error;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  processId_ = info.dwProcessId;
  return 0;
}

void Console::Send(const std::string& text, bool withPrefix) {
  DWORD written;
  if (withPrefix) {
    std::string prefix = ToAnsi(prefix_);
    WriteFile(inputWrite_, prefix.data(), static_cast<DWORD>(prefix.size()), &written, nullptr);
  }
  WriteFile(inputWrite_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  WriteFile(inputWrite_, "\r\n", 2, &written, nullptr);

  DWORD available = 0;
  if (PeekNamedPipe(outputRead_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::vector<char> discarded(available + 1);
    DWORD read;
    ReadFile(outputRead_, discarded.data(), available, &read, nullptr);
  }
}

void Console::Printf(const wchar_t* format, ...) {
  if (HasEnded()) return;
  va_list args;
  va_start(args, format);
  std::wstring text = StrFormatWV(format, args);
  va_end(args);
  Send(ToAnsi(text), true);
}

void Console::PrintfUtf8(const char* format, ...) {
  if (HasEnded()) return;
  va_list args;
  va_start(args, format);
  std::string text = StrFormatAV(format, args);
  va_end(args);
  Send(ToAnsi(FromUtf8(text)), true);
}

void Console::PrintfA(const char* format, ...) {
  if (HasEnded()) return;
  va_list args;
  va_start(args, format);
  std::string text = StrFormatAV(format, args);
  va_end(args);
  Send(text, true);
}

void Console::WriteLine(const std::string& text) {
  if (!HasEnded()) Send(text, false);
}

void Console::WriteLine(const std::wstring& text) {
  if (!HasEnded()) Send(ToAnsi(text), false);
}

bool Console::HasEnded() { return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

void Console::SetPrefix(const std::wstring& prefix) { prefix_ = prefix; }

void Console::SetExitText(const std::wstring& text) { exitText_ = text; }

void Console::SetEndChildAtExit(bool end) { endChildAtExit_ = end; }

DWORD Console::GetProcessId() const { return processId_; }

}  // namespace console
