#include "ChildProcess.h"

#include "CommandInteraction.h"

namespace {

constexpr size_t kCommandLineLimit = 32767;  // characters with the terminator

}  // namespace

int CChildProcess::StartResult(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND ? kChildNotFound : kChildStartFailed;
}

std::wstring CChildProcess::JoinQuoted(const std::vector<std::wstring>& args) {
  std::wstring line;
  line.reserve(8192);
  for (const auto& a : args) {
    if (!line.empty()) line += L' ';
    line += command_interaction::QuoteArgument(a);
  }
  return line;
}

CChildProcess::CChildProcess() = default;

CChildProcess::~CChildProcess() {
  if (!process_) return;
  DWORD ignored = 0;
  Wait(true, ignored);
  CloseHandle(process_);
  if (thread_) CloseHandle(thread_);
}

int CChildProcess::Create(const std::wstring& program, const std::vector<std::wstring>& args, bool hide) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = hide ? SW_HIDE : SW_SHOWNORMAL;
  si.hStdInput = stdInput_;
  si.hStdOutput = stdOutput_;
  si.hStdError = stdOutput_;
  std::wstring line = command_interaction::QuoteArgument(program);
  if (!args.empty()) line += L' ' + JoinQuoted(args);
  if (line.size() + 1 > kCommandLineLimit) return kChildStartFailed;
  commandLine_ = line;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return StartResult(GetLastError());
  process_ = pi.hProcess;
  thread_ = pi.hThread;
  return kChildStarted;
}

bool CChildProcess::Wait(bool infinite, DWORD& exitCode) { return WaitFor(infinite ? INFINITE : 0, exitCode); }

bool CChildProcess::WaitFor(DWORD milliseconds, DWORD& exitCode) {
  if (!process_) return true;
  if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return false;
  exitCode = code;
  return true;
}

bool CChildProcess::Terminate() { return !process_ || TerminateProcess(process_, 1); }

void CChildProcess::CloseProcessHandle() {
  if (!process_) return;
  CloseHandle(process_);
  process_ = nullptr;
}

CPipeHandle::CPipeHandle(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                         DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES attributes)
    : pipe_(CreateNamedPipeW(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize, defaultTimeOut,
                             attributes)) {}

HANDLE CPipeHandle::WaitForConnection(DWORD milliseconds) {
  if (pipe_ == INVALID_HANDLE_VALUE || connected_ != INVALID_HANDLE_VALUE) return connected_;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!ov.hEvent) return connected_;
  bool connected = ConnectNamedPipe(pipe_, &ov) != FALSE;
  DWORD error = connected ? 0 : GetLastError();
  DWORD ignored = 0;
  if (error == ERROR_PIPE_CONNECTED) {
    connected = true;
  } else if (error == ERROR_IO_PENDING) {
    // The request refers to ov and its event: it must end before they go.
    if (WaitForSingleObject(ov.hEvent, milliseconds) != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
    connected = GetOverlappedResult(pipe_, &ov, &ignored, TRUE) != FALSE;
  }
  CloseHandle(ov.hEvent);
  if (connected) connected_ = pipe_;
  return connected_;
}

void CPipeHandle::Close() {
  if (pipe_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(pipe_);
  pipe_ = connected_ = INVALID_HANDLE_VALUE;
}
