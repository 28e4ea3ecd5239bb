// The crash module (catchhelper.dll): registering an observer installs handlers for SIGSEGV,
// SIGBUS, SIGILL and SIGFPE (on an alternate stack) and a terminate handler. A fault wakes the
// reporter thread through a pipe (the handler itself makes only async-signal-safe calls), which
// calls the observer with the fault's pointers and a text; the handler waits for it at most 30 s
// and then lets the signal take the process as it would have. The minidump is not written here.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "DumpCatch.h"

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr DWORD kCppException = 0xE06D7363;

struct Fault {
  int signal = 0;
  int code = 0;
  void* address = nullptr;
  void* pc = nullptr;
};

std::atomic<CDumpCatchObserverBase*> g_observer{nullptr};
std::atomic<bool> g_faulted{false};
Fault g_fault;             // written by the first faulting thread before it wakes the reporter
int g_wake[2] = {-1, -1};  // handler -> reporter
int g_done[2] = {-1, -1};  // reporter -> handler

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
  std::snprintf(text, sizeof text, "%s at %s+0x%zx, address 0x%zx", NameOf(g_fault.signal), module,
                static_cast<size_t>(offset), reinterpret_cast<size_t>(g_fault.address));
  if (CDumpCatchObserverBase* observer = g_observer.load()) observer->OnExceptionCaught(&pointers, text);
}

void Reporter() {
  char byte = 0;
  while (read(g_wake[0], &byte, 1) == 1) {
    Report();
    ssize_t ignored = write(g_done[1], &byte, 1);
    (void)ignored;
  }
}

// Only async-signal-safe calls: pipe writes, poll, sigaction, raise.
void WaitForReport(int signal, int code, void* address, void* pc) {
  if (!g_faulted.exchange(true)) {
    g_fault = {signal, code, address, pc};
    char byte = 1;
    ssize_t ignored = write(g_wake[1], &byte, 1);
    (void)ignored;
  }
  pollfd done{g_done[0], POLLIN, 0};
  poll(&done, 1, 30000);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  void* pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  WaitForReport(signal, info->si_code, info->si_addr, pc);
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
  raise(signal);
}

void OnTerminate() {
  WaitForReport(0, 0, nullptr, nullptr);
  std::abort();
}

void Install() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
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
