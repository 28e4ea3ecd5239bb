// The crash module (catchhelper.dll): registering an observer installs handlers for SIGSEGV,
// SIGBUS, SIGILL and SIGFPE (on an alternate stack) and a terminate handler. A fault wakes the
// reporter thread through a pipe (the handler itself makes only async-signal-safe calls), which
// calls the observer with the fault's pointers and a text; the handler waits for it at most 30 s
// and then lets the signal take the process as it would have. The first fault also writes a
// minidump into the data folder's dumps folder before the reporter is woken.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <shlobj.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "DumpCatch.h"
#include "minidump.h"
#include "fetch.h"
#include "qx/files.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr DWORD kCppException = 0xE06D7363;

struct Fault {
  int signal = 0;
  int code = 0;
  void* address = nullptr;
  void* pc = nullptr;
  ucontext_t context{};
  bool hasContext = false;
  int thread = 0;
};

std::atomic<CDumpCatchObserverBase*> g_observer{nullptr};
std::atomic<bool> g_faulted{false};
Fault g_fault;             // written by the first faulting thread before it wakes the reporter
int g_wake[2] = {-1, -1};  // handler -> reporter
int g_done[2] = {-1, -1};  // reporter -> handler
char g_dumps[1024];        // host folder of the dumps, found at registration ("" when none)
char g_dumpName[64];       // the first fault's dump file name
std::string g_crashBase;   // service.ini's crash host, read at registration ("" sends nothing)

DWORD CodeOf(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005;  // access violation
    case SIGILL:
      return 0xC000001D;  // illegal instruction
    case SIGFPE:
      return 0xC0000094;  // integer divide by zero
    default:
      return kCppException;
  }
}

const char* NameOf(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "uncaught C++ exception";
  }
}

// An uncaught exception ends in abort(): its dump names that signal.
dump::Fault FactsOf(const Fault& fault) {
  return {fault.signal ? fault.signal : SIGABRT, fault.code, reinterpret_cast<uint64_t>(fault.address), fault.thread};
}

void Report() {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = CodeOf(g_fault.signal);
  record.ExceptionAddress = g_fault.pc;
  record.NumberParameters = 2;
  record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(g_fault.address);
  EXCEPTION_POINTERS pointers{&record, nullptr};
  Dl_info info{};
  const char* module = "?";
  uintptr_t offset = reinterpret_cast<uintptr_t>(g_fault.pc);
  if (g_fault.pc && dladdr(g_fault.pc, &info) && info.dli_fname) {
    module = std::strrchr(info.dli_fname, '/') ? std::strrchr(info.dli_fname, '/') + 1 : info.dli_fname;
    offset -= reinterpret_cast<uintptr_t>(info.dli_fbase);
  }
  char text[512];
  std::snprintf(text, sizeof text, "%s at %s+0x%zx, address 0x%zx, dump %s", NameOf(g_fault.signal), module,
                static_cast<size_t>(offset), reinterpret_cast<size_t>(g_fault.address), g_dumpName);
  if (CDumpCatchObserverBase* observer = g_observer.load()) observer->OnExceptionCaught(&pointers, text);
}

// The reduced dump (no memory, three registers of the context) to the crash host.
void UploadDump() {
  if (g_crashBase.empty() || !g_fault.hasContext || !g_dumpName[0]) return;
  int fd = memfd_create("dump", MFD_CLOEXEC);
  if (fd < 0) return;
  dump::Fault facts = FactsOf(g_fault);
  std::string body;
  if (dump::Write(fd, facts, g_fault.context, true)) {
    body.resize(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (pread(fd, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size())) body.clear();
  }
  close(fd);
  if (!body.empty())
    makermodule::Fetch(g_crashBase + "dumps?name=" + g_dumpName, &body, "application/octet-stream", nullptr, 10000);
}

void Reporter() {
  char byte = 0;
  while (read(g_wake[0], &byte, 1) == 1) {
    Report();
    UploadDump();
    ssize_t ignored = write(g_done[1], &byte, 1);
    (void)ignored;
  }
}

// Appends the decimal digits of value at out; answers the end.
char* Decimal(char* out, unsigned long value) {
  char digits[24];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10), value /= 10;
  while (value);
  while (n) *out++ = digits[--n];
  return out;
}

// <dumps>/<seconds since 1970>-<pid>.dmp, written with async-signal-safe calls only.
void WriteDump(const Fault& fault) {
  if (!g_dumps[0] || !fault.hasContext) return;
  char* end = Decimal(g_dumpName, static_cast<unsigned long>(time(nullptr)));
  *end++ = '-';
  end = Decimal(end, static_cast<unsigned long>(getpid()));
  std::memcpy(end, ".dmp", 5);
  char path[sizeof g_dumps + sizeof g_dumpName + 1];
  size_t folder = std::strlen(g_dumps);
  std::memcpy(path, g_dumps, folder);
  path[folder] = '/';
  std::memcpy(path + folder + 1, g_dumpName, std::strlen(g_dumpName) + 1);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  dump::Fault facts = FactsOf(fault);
  dump::Write(fd, facts, fault.context, false);
  close(fd);
}

// Only async-signal-safe calls: file and pipe writes, poll, sigaction, raise.
void WaitForReport(int signal, int code, void* address, void* pc, const ucontext_t* context) {
  if (!g_faulted.exchange(true)) {
    g_fault = {signal, code, address, pc, {}, context != nullptr, static_cast<int>(syscall(SYS_gettid))};
    if (context) g_fault.context = *context;
    WriteDump(g_fault);
    char byte = 1;
    ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)ignored;
  }
  pollfd done{g_done[0], POLLIN, 0};
  poll(&done, 1, 30000);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  void* pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  WaitForReport(signal, info->si_code, info->si_addr, pc, static_cast<ucontext_t*>(context));
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  raise(signal);
}

// The dump then shows the terminating thread as it calls abort.
void OnTerminate() {
  ucontext_t here;
  getcontext(&here);
  WaitForReport(0, 0, nullptr, nullptr, &here);
  std::abort();
}

// The data folder's dumps folder on the host, made now: the handler cannot look it up.
void FindDumpFolder() {
  wchar_t data[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, data) != S_OK) return;
  std::wstring folder = std::wstring(data) + L"\\QXReNewSystem\\dumps";
  CreateDirectoryW((std::wstring(data) + L"\\QXReNewSystem").c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t base[512] = {};
  std::wstring ini = std::wstring(data) + L"\\QXReNewSystem\\service.ini";
  GetPrivateProfileStringW(L"Service", L"crash_base", L"", base, 512, ini.c_str());
  for (const wchar_t* c = base; *c; ++c) g_crashBase += static_cast<char>(*c < 0x80 ? *c : '?');
  if (g_crashBase.rfind("https://", 0) != 0 || g_crashBase.back() != '/') g_crashBase.clear();
  qx::files::Target target;
  if (qx::files::Resolve(folder, &target) != 0 || target.host.size() >= sizeof g_dumps) return;
  std::memcpy(g_dumps, target.host.c_str(), target.host.size() + 1);
}

void Install() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  FindDumpFolder();
  if (pipe(g_wake) != 0 || pipe(g_done) != 0) return;
  std::thread(Reporter).detach();
  static char stack[64 * 1024];
  stack_t alt{stack, 0, sizeof stack};
  sigaltstack(&alt, nullptr);
  for (int signal : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  std::set_terminate(OnTerminate);
}

class Catch final : public IDumpCatch {
 public:
  void Register(CDumpCatchObserverBase* observer) override {
    Install();
    g_observer = observer;
  }
  void Unregister(CDumpCatchObserverBase* observer) override {
    CDumpCatchObserverBase* expected = observer;
    g_observer.compare_exchange_strong(expected, nullptr);
  }
};

class Export final : public IDumpCatchMgrExport {
 public:
  IDumpCatch* GetDumpCatch() override { return &catch_; }

 private:
  Catch catch_;
};

Export g_export;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IDumpCatchMgrExport* getBLLDumpCatchMgrExportInterface() { return &g_export; }

}  // extern "C"
