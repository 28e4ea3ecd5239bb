// Processes and threads: identity, child processes, exit codes, APCs.
// Implemented in kernel32, userenv and advapi32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"
#include "winnt.h"

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Linux: gettid().
DWORD GetCurrentThreadId();
// Linux: getpid().
DWORD GetCurrentProcessId();
// Linux: the pseudo-handle (HANDLE)-1, accepted wherever the caller's own process is meant.
HANDLE GetCurrentProcess();
// Linux: the pseudo-handle (HANDLE)-2; DuplicateHandle makes a real handle of this thread.
HANDLE GetCurrentThread();
// Linux: the thread's Linux id, for handles made by DuplicateHandle; a child's pid for hThread.
DWORD GetThreadId(HANDLE Thread);
// Linux: the child's pid.
DWORD GetProcessId(HANDLE Process);
// Linux: STILL_ACTIVE until the thread has ended, then 0 (a child's exit code for hThread).
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Linux: posix_spawn of the resolved program with the command line split by the C runtime's
// rules, in a process group of its own; a pidfd on the layer's epoll thread reaps it.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Linux: CreateProcessW with the token's environment block, the child elevated as the token is; no
// user is switched.
BOOL CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                          BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                          LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
// Linux: a handle on this process's token (its start token: the one a layer parent carried, else
// user.admin and user.elevated); ERROR_ACCESS_DENIED for another process.
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// Linux: the calling thread acts with the token's kind (the layer's elevation checks, the drives
// listed) until a null token reverts it; ERROR_INVALID_PARAMETER for another thread.
BOOL SetThreadToken(PHANDLE Thread, HANDLE Token);
// Linux: STILL_ACTIVE until the layer has reaped the child, then its 32-bit exit code.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Linux: SIGKILL through the pidfd; the exit code becomes uExitCode once the child is reaped. On
// GetCurrentProcess(): the code reported as ExitProcess reports it, then _exit at once (no exit
// handlers, no stream flush).
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Linux: writes the 32-bit code to the QX_EXIT_FD pipe of a layer parent, then _exit(code & 0xFF).
[[noreturn]] VOID ExitProcess(UINT uExitCode);
// Linux: QX_CMDLINE as the layer parent passed it, else /proc/self/cmdline quoted.
LPWSTR GetCommandLineW();

// Linux: appends the call to the thread's APC queue, run in its next alertable wait.
DWORD QueueUserAPC(PAPCFUNC pfnAPC, HANDLE hThread, ULONG_PTR dwData);

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
#define CREATE_SUSPENDED 0x00000004

// Linux: a detached std::thread running the routine; its handle is the layer's thread object,
// signalled when the thread has ended. CREATE_SUSPENDED is refused (87); attributes, stack size
// and other flags are ignored, each noted in out/unsupported.log.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);

// Linux: a queued real-time signal whose handler holds the thread on a futex until its suspend
// count is back to 0; returns the previous count once the thread has stopped.
DWORD SuspendThread(HANDLE hThread);
// Linux: lowers the suspend count and releases the held thread at 0; returns the previous count.
DWORD ResumeThread(HANDLE hThread);
// Linux: sched_yield().
BOOL SwitchToThread();
