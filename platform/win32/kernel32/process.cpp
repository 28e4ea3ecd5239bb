// Child processes: posix_spawn, pidfds reaped on the reactor, Windows exit codes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
extern "C" {  // this glibc's header lacks the C linkage of its declarations
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "qx/faults.h"
#include "qx/files.h"
#include "qx/io.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/reactor.h"
#include "qx/sync.h"
#include "qx/toolfaults.h"
#include "qx/utf8.h"

extern char** environ;

namespace {

// The fd a layer child finds its exit-code pipe on.
constexpr int kChildExitFd = 3;

DWORD SignalExitCode(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return STATUS_ACCESS_VIOLATION;
    case SIGILL:
      return STATUS_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      return STATUS_INTEGER_DIVIDE_BY_ZERO;
    case SIGABRT:
      return 3;  // abort() of the Microsoft runtime
    case SIGINT:
      return STATUS_CONTROL_C_EXIT;
    default:
      return 1;
  }
}

DWORD SpawnError(int error) { return error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : qx::files::ErrorFromErrno(error); }

class Process : public qx::sync::Waitable {
 public:
  Process(pid_t pid, int pidfd, int exitFd) : pid_(pid), pidfd_(pidfd), exitFd_(exitFd) {}

  bool Signalled() const override { return ended_; }
  pid_t Pid() const { return pid_; }

  // Watches the pidfd; the registration keeps the object until the child is reaped.
  static void Watch(const std::shared_ptr<Process>& p) {
    std::lock_guard<std::mutex> lock(p->mutex_);
    p->watch_ = qx::reactor::Add(p->pidfd_, EPOLLIN, [p](uint32_t) { p->Reap(); });
  }

  // Lock() held.
  DWORD ExitCode() const { return ended_ ? exitCode_ : STILL_ACTIVE; }

  // False with ERROR_ACCESS_DENIED once the child has ended.
  bool Terminate(UINT code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pidfd_ < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (!terminateCode_) terminateCode_ = code;
    if (pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  }

 private:
  void Reap() {
    std::lock_guard<std::mutex> lock(mutex_);
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0) {
      qx::reactor::Arm(watch_, pidfd_, EPOLLIN);  // not ended after all
      return;
    }
    DWORD code;
    if (info.si_code == CLD_EXITED) {
      code = static_cast<DWORD>(info.si_status & 0xFF);
      unsigned char bytes[4];
      if (read(exitFd_, bytes, 4) == 4) {
        DWORD full = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
        if ((full & 0xFF) == code) code = full;
      }
    } else if (info.si_status == SIGKILL && terminateCode_) {
      code = *terminateCode_;
    } else {
      code = SignalExitCode(info.si_status);
    }
    qx::reactor::Remove(watch_, pidfd_);
    close(pidfd_);
    close(exitFd_);
    pidfd_ = exitFd_ = -1;
    std::lock_guard<std::mutex> state(qx::sync::Lock());
    exitCode_ = code;
    ended_ = true;
    WakeWaiters();
  }

  const pid_t pid_;
  std::mutex mutex_;  // the descriptors and the terminate request
  int pidfd_;
  int exitFd_;  // read end of the child's exit-code pipe, non-blocking
  uint64_t watch_ = 0;
  std::optional<DWORD> terminateCode_;
  bool ended_ = false;  // qx::sync::Lock()
  DWORD exitCode_ = STILL_ACTIVE;
};

// "NAME=value" entries of an environment block: wide, or narrow in the ANSI code page.
std::vector<std::wstring> BlockEntries(const void* block, bool wide) {
  std::vector<std::wstring> out;
  if (wide) {
    for (auto* p = static_cast<const wchar_t*>(block); *p; p += wcslen(p) + 1) out.emplace_back(p);
    return out;
  }
  for (auto* p = static_cast<const char*>(block); *p; p += strlen(p) + 1) {
    int n = MultiByteToWideChar(CP_ACP, 0, p, -1, nullptr, 0);
    std::wstring entry(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, p, -1, entry.data(), n);
    entry.resize(entry.size() - 1);
    out.push_back(std::move(entry));
  }
  return out;
}

std::shared_ptr<Process> ProcessOf(HANDLE h) {
  auto p = qx::handles::Get<Process>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

// Descriptors that the child's standard handles come from; -1 is /dev/null.
bool StandardFds(const STARTUPINFOW* si, int fds[3]) {
  for (int i = 0; i < 3; ++i) fds[i] = fcntl(i, F_GETFD) >= 0 ? i : -1;
  if (!si || !(si->dwFlags & STARTF_USESTDHANDLES)) return true;
  HANDLE hs[3] = {si->hStdInput, si->hStdOutput, si->hStdError};
  for (int i = 0; i < 3; ++i) {
    if (!hs[i] || hs[i] == INVALID_HANDLE_VALUE) {
      fds[i] = -1;
      continue;
    }
    auto s = qx::handles::Get<qx::io::Stream>(hs[i]);
    fds[i] = s ? s->Fd() : -1;
    if (fds[i] < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  return true;
}

class Spawn {
 public:
  ~Spawn() {
    for (int fd : temps_) close(fd);
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
    if (attrReady_) posix_spawnattr_destroy(&attr_);
  }

  DWORD Start(const std::string& program, const std::vector<std::wstring>& args, const std::vector<std::string>& env,
              const std::string& folder, const int fds[3], pid_t* pid, int* exitRead) {
    int exitPipe[2];
    if (pipe2(exitPipe, O_CLOEXEC) != 0) return SpawnError(errno);
    temps_.push_back(exitPipe[1]);
    fcntl(exitPipe[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_init(&actions_);
    actionsReady_ = true;
    // Sources are first moved above the standard numbers so no dup2 overwrites another's source.
    for (int i = 0; i < 3; ++i) {
      if (fds[i] < 0) {
        posix_spawn_file_actions_addopen(&actions_, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        continue;
      }
      int high = fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
      if (high < 0) {
        close(exitPipe[0]);
        return SpawnError(errno);
      }
      temps_.push_back(high);
      posix_spawn_file_actions_adddup2(&actions_, high, i);
    }
    int exitHigh = fcntl(exitPipe[1], F_DUPFD_CLOEXEC, 10);
    temps_.push_back(exitHigh);
    posix_spawn_file_actions_adddup2(&actions_, exitHigh, kChildExitFd);
    posix_spawn_file_actions_addclosefrom_np(&actions_, kChildExitFd + 1);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());

    posix_spawnattr_init(&attr_);
    attrReady_ = true;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argStore;
    for (const auto& a : args) argStore.push_back(qx::utf8::Encode(a));
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(pid, program.c_str(), &actions_, &attr_, argv.data(), envp.data());
    if (rc != 0) {
      close(exitPipe[0]);
      return SpawnError(rc);
    }
    *exitRead = exitPipe[0];
    return 0;
  }

 private:
  std::vector<int> temps_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actionsReady_ = false;
  bool attrReady_ = false;
};

std::vector<std::string> ChildEnvironment(const std::wstring& commandLine,
                                          const std::optional<std::vector<std::wstring>>& winEnv) {
  using namespace qx::process;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool ours = false;
    for (const char* name : {"QX_MACHINE", kExitFdVar, kCommandLineVar, kWindowsEnvVar, kTokenVar, kBuildFolderVar})
      ours = ours || (v.rfind(name, 0) == 0 && v.size() > strlen(name) && v[strlen(name)] == '=');
    if (!ours) env.emplace_back(v);
  }
  env.push_back("QX_MACHINE=" + qx::machine::Root());
  env.push_back(std::string(kBuildFolderVar) + "=" + qx::files::BuildFolder());
  env.push_back(std::string(kExitFdVar) + "=" + std::to_string(kChildExitFd));
  env.push_back(std::string(kCommandLineVar) + "=" + qx::utf8::Encode(commandLine));
  env.push_back(std::string(kTokenVar) + "=" + std::to_string(ChildTokenType()));
  if (winEnv) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : *winEnv) list.push_back(qx::utf8::Encode(e));
    env.push_back(std::string(kWindowsEnvVar) + "=" + list.dump());
  }
  return env;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  bool hasApp = lpApplicationName && *lpApplicationName;
  if ((!hasApp && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto e = qx::faults::Hit("CreateProcessW")) {
    SetLastError(*e);
    return FALSE;
  }
  std::wstring commandLine = lpCommandLine ? lpCommandLine : lpApplicationName;
  std::vector<std::wstring> args = qx::process::SplitCommandLine(commandLine);
  std::wstring programName = hasApp ? std::wstring(lpApplicationName) : args[0];

  std::string program;
  if (DWORD e = qx::process::ResolveProgram(programName, &program)) {
    SetLastError(e);
    return FALSE;
  }
  // A tool rule may keep the program from starting at all.
  if (auto rule = qx::toolfaults::Match(qx::toolfaults::ToolName(program),
                                        qx::utf8::Encode(qx::process::ArgumentsText(commandLine)), true)) {
    SetLastError(rule->error);
    return FALSE;
  }
  std::string folder;
  if (DWORD e = qx::process::ResolveFolder(lpCurrentDirectory ? lpCurrentDirectory : L"", &folder)) {
    SetLastError(e);
    return FALSE;
  }
  std::optional<std::vector<std::wstring>> winEnv;
  if (lpEnvironment) winEnv = BlockEntries(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  int fds[3];
  if (!StandardFds(lpStartupInfo, fds)) return FALSE;

  pid_t pid = 0;
  int exitRead = -1;
  Spawn spawn;
  if (DWORD e = spawn.Start(program, args, ChildEnvironment(commandLine, winEnv), folder, fds, &pid, &exitRead)) {
    SetLastError(e);
    return FALSE;
  }
  int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {  // cannot happen for our own unreaped child; never leave a zombie
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(exitRead);
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto process = std::make_shared<Process>(pid, pidfd, exitRead);
  Process::Watch(process);
  lpProcessInformation->hProcess = qx::handles::Insert(process);
  lpProcessInformation->hThread = qx::handles::Insert(process);  // stands for the main thread
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto p = ProcessOf(hProcess);
  if (!p) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(qx::sync::Lock());
  *lpExitCode = p->ExitCode();
  return TRUE;
}

DWORD GetProcessId(HANDLE Process) {
  if (Process == GetCurrentProcess()) return GetCurrentProcessId();
  auto p = ProcessOf(Process);
  return p ? static_cast<DWORD>(p->Pid()) : 0;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) qx::process::EndThisProcess(uExitCode, false);
  auto p = ProcessOf(hProcess);
  if (!p) return FALSE;
  return p->Terminate(uExitCode) ? TRUE : FALSE;
}
