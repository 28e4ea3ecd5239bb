// A started program and the server end of a named pipe: two small handle owners that report
// failures by their results and never log.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Results of CChildProcess::Create and CChildProcess::ShellExecuteOpen.
constexpr int kChildStarted = 0;
constexpr int kChildStartFailed = -22;  // line too long, or any failure but a missing file
constexpr int kChildNotFound = -23;     // ERROR_FILE_NOT_FOUND

class CChildProcess {
 public:
  CChildProcess();
  // Waits for a started process without limit, then closes its handles.
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // The handles Create gives the child (standard output also as standard error).
  void SetStdInput(HANDLE input) { stdInput_ = input; }
  void SetStdOutput(HANDLE output) { stdOutput_ = output; }

  // Starts the program directly; the program and each argument are quoted as the C runtime
  // splits them back. A line of more than 32,767 characters with its terminator is refused.
  int Create(const std::wstring& program, const std::vector<std::wstring>& args, bool hide);
  // Opens the program or document with the shell's verb "open"; the quoted arguments may take
  // 8,192 characters with their terminator. A document or address may start no process.
  // (ChildProcessShell.cpp: the shell's start is a separate piece of the layer.)
  int ShellExecuteOpen(const std::wstring& file, const std::vector<std::wstring>& args, bool hide);

  // True with the exit code once the process has ended; true without touching it when there is no
  // process; false while it runs (infinite false: no waiting at all).
  bool Wait(bool infinite, DWORD& exitCode);
  bool WaitFor(DWORD milliseconds, DWORD& exitCode);
  // Exit code 1; true also when there is no process.
  bool Terminate();
  // Forgets the process, so that the destructor does not wait for it.
  void CloseProcessHandle();
  HANDLE GetProcessHandle() const { return process_; }
  // The last Create's command line or ShellExecuteOpen's parameters.
  const std::wstring& GetCommandLine() const { return commandLine_; }

 private:
  static int StartResult(DWORD error);
  // The quoted arguments, one blank between them.
  static std::wstring JoinQuoted(const std::vector<std::wstring>& args);

  std::wstring commandLine_;
  HANDLE stdInput_ = INVALID_HANDLE_VALUE;
  HANDLE stdOutput_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
};

class CPipeHandle {
 public:
  // CreateNamedPipeW with exactly these arguments; GetHandle is INVALID_HANDLE_VALUE when it failed.
  CPipeHandle(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize, DWORD inBufferSize,
              DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES attributes);
  ~CPipeHandle() { Close(); }
  CPipeHandle(const CPipeHandle&) = delete;
  CPipeHandle& operator=(const CPipeHandle&) = delete;

  HANDLE GetHandle() const { return pipe_; }
  // The pipe once a client is connected, else INVALID_HANDLE_VALUE when none came in time; a
  // later call may still connect. A connect that timed out is cancelled and finished here.
  HANDLE WaitForConnection(DWORD milliseconds);
  void Close();

 private:
  HANDLE pipe_;
  HANDLE connected_ = INVALID_HANDLE_VALUE;
};
