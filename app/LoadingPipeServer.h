// The loading splash: WvSetupLoading.exe in a job of its own, told over the pipe
// "\\.\pipe\QXReNewSystem" which step of start-up runs and how far it has come.
#pragma once
#include <windows.h>

#include <string>

#include "ChildProcess.h"

class CLoadingPipeServer {
 public:
  // The program's one, made on first call (the pipe with it), destroyed at process exit.
  static CLoadingPipeServer& GetInstance();
  // Makes the pipe; tests make their own while no other server holds the name.
  CLoadingPipeServer();
  ~CLoadingPipeServer();
  CLoadingPipeServer(const CLoadingPipeServer&) = delete;
  CLoadingPipeServer& operator=(const CLoadingPipeServer&) = delete;

  // "state:" + text + "\n"; text is UTF-8.
  void sendState(const std::string& text);
  // "progress:" + the percentage clamped to 0..100 + "\n".
  void sendProgress(int percent);
  // "exit:\n", then waits up to kExitWaitMs for the splash to end, then closeSplash.
  void sendExitAndWait();
  // Closes the job (which ends its processes), terminates the splash with exit code 1.
  void closeSplash();

  HANDLE GetPipe() const { return pipe_.GetHandle(); }
  HANDLE GetJob() const { return job_; }
  HANDLE GetSplashProcess() const { return child_.GetProcessHandle(); }

  static constexpr DWORD kGreetingWaitMs = 5000;
  static constexpr DWORD kExitWaitMs = 5000;

 private:
  friend int StartLoadingSplash(CLoadingPipeServer& server, const std::wstring& resourceDir);

  // True while the pipe's client is the started splash. Any other client is disconnected and the
  // pipe listens again, so the splash can still connect after it.
  bool ClientIsSplash();
  void Listen();
  void Write(const std::string& message);

  HANDLE job_ = nullptr;
  CChildProcess child_;
  CPipeHandle pipe_;
  // The pending connect after an impostor was sent away; completes when the next client comes.
  OVERLAPPED listen_{};
};

// Starts the splash and waits up to kGreetingWaitMs for its "hello"; then puts it into a job that
// ends it with this process. The start result of CChildProcess::Create (kChildStarted,
// kChildNotFound, kChildStartFailed); nothing is waited for when the start failed.
int StartLoadingSplash(CLoadingPipeServer& server, const std::wstring& resourceDir);
