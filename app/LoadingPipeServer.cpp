#include "LoadingPipeServer.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "QXLog.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\QXReNewSystem";
const wchar_t kJobName[] = L"QXReNewSystemLoading";
const wchar_t kSplashProgram[] = L"WvSetupLoading.exe";
constexpr DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC;
static_assert(kPipeOpenMode == 0x400C0003);
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
static_assert(kPipeMode == 0x00000008);
constexpr DWORD kPipeBufferBytes = 10240;
constexpr DWORD kGreetingPollMs = 100;
constexpr DWORD kReceiveBytes = 1024;
const char kHello[] = "hello";
constexpr DWORD kHelloBytes = 5;

// Kills every process of the job when its last handle closes; nothing else limited.
void TieToJob(HANDLE job, HANDLE process) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(job, process);
}

}  // namespace

CLoadingPipeServer& CLoadingPipeServer::GetInstance() {
  static CLoadingPipeServer instance;
  return instance;
}

CLoadingPipeServer::CLoadingPipeServer()
    : pipe_(kPipeName, kPipeOpenMode, kPipeMode, 1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr) {}

CLoadingPipeServer::~CLoadingPipeServer() {
  closeSplash();
  pipe_.Close();  // ends a pending connect before its OVERLAPPED goes
  if (listen_.hEvent) CloseHandle(listen_.hEvent);
}

bool CLoadingPipeServer::ClientIsSplash() {
  HANDLE process = child_.GetProcessHandle();
  ULONG pid = 0;
  if (pipe_.GetHandle() == INVALID_HANDLE_VALUE || !process || !GetNamedPipeClientProcessId(pipe_.GetHandle(), &pid))
    return false;
  if (pid == GetProcessId(process)) return true;
  QXLOG_WARNING("the splash pipe was opened by process {}, not the splash; it is disconnected", pid);
  DisconnectNamedPipe(pipe_.GetHandle());
  Listen();
  return false;
}

// After a disconnect the instance takes no client until a connect is pending again.
void CLoadingPipeServer::Listen() {
  if (!listen_.hEvent) listen_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!listen_.hEvent) return;
  ResetEvent(listen_.hEvent);
  ConnectNamedPipe(pipe_.GetHandle(), &listen_);
}

void CLoadingPipeServer::Write(const std::string& message) {
  if (!ClientIsSplash()) return;
  DWORD written = 0;
  WriteFile(pipe_.GetHandle(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
}

void CLoadingPipeServer::sendState(const std::string& text) { Write("state:" + text + "\n"); }

void CLoadingPipeServer::sendProgress(int percent) {
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  Write("progress:" + std::to_string(percent) + "\n");
}

// A hung splash must not keep the main window from ever showing: the wait is bounded.
void CLoadingPipeServer::sendExitAndWait() {
  Write("exit:\n");
  OutputDebugStringW(L"等待启动动画退出\n");
  DWORD exitCode = 0;
  if (child_.WaitFor(kExitWaitMs, exitCode))
    OutputDebugStringW(L"动画退出成功\n");
  else
    QXLOG_WARNING("the splash did not end within {} ms after exit; it is closed", kExitWaitMs);
  closeSplash();
}

void CLoadingPipeServer::closeSplash() {
  if (job_) CloseHandle(job_);
  DWORD exitCode = 0;
  if (!child_.Wait(false, exitCode)) child_.Terminate();
  job_ = nullptr;
}

int StartLoadingSplash(CLoadingPipeServer& server, const std::wstring& resourceDir) {
  int timeLeft = static_cast<int>(CLoadingPipeServer::kGreetingWaitMs);
  std::vector<char> buffer(kReceiveBytes);
  std::wostringstream pid;
  pid << GetCurrentProcessId();
  const std::vector<std::wstring> args = {L"--pipename", kPipeName, L"--pid", pid.str(), L"--resoure_dir", resourceDir};
  const int result = server.child_.Create(kSplashProgram, args, false);
  if (result != kChildStarted || !server.child_.GetProcessHandle()) return result;
  for (;;) {
    DWORD exitCode = 0;
    if (server.child_.Wait(false, exitCode)) break;
    if (timeLeft <= 0) {
      server.child_.Terminate();
      break;
    }
    DWORD read = 0, pending = 0;
    if (server.ClientIsSplash() &&
        PeekNamedPipe(server.pipe_.GetHandle(), buffer.data(), kReceiveBytes, &read, &pending, nullptr) &&
        pending == kHelloBytes && read == kHelloBytes && std::memcmp(buffer.data(), kHello, kHelloBytes) == 0) {
      ReadFile(server.pipe_.GetHandle(), buffer.data(), kReceiveBytes, &read, nullptr);
      break;
    }
    Sleep(kGreetingPollMs);
    timeLeft -= static_cast<int>(kGreetingPollMs);
  }
  server.job_ = CreateJobObjectW(nullptr, kJobName);
  if (server.job_) TieToJob(server.job_, server.child_.GetProcessHandle());
  return result;
}
