// qx-testchild: a child process for the process and pipe tests. Plain Linux calls; it ends
// through the layer's ExitProcess so that 32-bit exit codes reach a layer parent.
//   --bytes N      N bytes of the pattern on stdout, 4096-byte writes 1 ms apart
//   --stderr N     N bytes of the pattern on stderr
//   --raw HEX      the bytes written as hex digits, on stdout
//   --print-args   argv[1...], one per line
//   --print-cmdline  GetCommandLineW as UTF-8, one line
//   --print-env NAME GetEnvironmentVariableW of NAME as UTF-8, one line ("<none>" when unset);
//                    repeatable
//   --print-module   GetModuleFileNameW of the program, one line
//   --echo-stdin   copies stdin to stdout; ends at end of file or after an empty line
//   --sleep-ms T   sleeps T ms before ending
//   --quick-exit   the --bytes output in one write, then the end at once
//   --exit C       ends with the 32-bit code C
//   --terminate    ends through TerminateProcess on itself, after a buffered "lost" on stdout and
//                  with an exit handler that would print "handler"
//   --hold PATH ACCESS SHARE  opens PATH (OPEN_ALWAYS) with the access and share letters of "rwd"
//                  ("-": none), prints "held" or "error N", then waits to be killed
//   --hold-host PATH MODE  opens the host file PATH past the layer, MODE "r", "rw" or "path"
//                  (O_PATH: neither read nor written), prints "held" or "errno N", then waits to be
//                  killed
//   --open-image DISK N  opens the image of the machine's disk DISK as the layer does, read-only,
//                  and closes it, N times; prints "opened" or "errno E" at the first failure, then
//                  waits to be killed
//   --mutex NAME   CreateMutexW of NAME, kept open; prints "mutex E" with the last error
//   --connect-pipe NAME  opens the named pipe NAME for reading and writing, writes "hello", then
//                  prints what it reads until the server closes ("error N" when it cannot open)
//   --spawn N      starts N copies of itself (CreateProcessW) with the other options, first
//   --fork-group-on PATH  forks a plain child that stays in this process's group until PATH
//                  exists, then leads a group of its own (as a spawned child does after its fork)
//                  and waits to be killed
//   --print-token  "elevated=0|1 type=N" of the process token
//   --tag TEXT     ignored: a mark for finding the process
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

const char kBlock[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-\n";

std::string Pattern(size_t n) {
  std::string out;
  out.reserve(n);
  while (out.size() < n) out.append(kBlock, std::min<size_t>(64, n - out.size()));
  return out;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n) {
    ssize_t w = write(fd, data, n);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void ForkGroupOn(const char* path) {
  if (fork() != 0) return;
  while (access(path, F_OK) != 0) usleep(10000);
  setpgid(0, 0);
  for (;;) pause();
}

void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Copies whole lines; an empty line is copied and ends the copy.
void EchoStdin() {
  std::string line;
  char c;
  while (read(0, &c, 1) == 1) {
    line.push_back(c);
    if (c != '\n') continue;
    WriteAll(1, line.data(), line.size());
    if (line == "\n" || line == "\r\n") return;
    line.clear();
  }
  WriteAll(1, line.data(), line.size());
}

DWORD Bits(std::string_view letters, DWORD r, DWORD w, DWORD d) {
  DWORD bits = 0;
  for (char c : letters) bits |= c == 'r' ? r : c == 'w' ? w : c == 'd' ? d : 0;
  return bits;
}

[[noreturn]] void Hold(const char* path, std::string_view access, std::string_view share) {
  HANDLE h =
      CreateFileW(qx::utf8::Decode(path).c_str(), Bits(access, GENERIC_READ, GENERIC_WRITE, DELETE),
                  Bits(share, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE), nullptr, OPEN_ALWAYS, 0, nullptr);
  std::string line = h == INVALID_HANDLE_VALUE ? "error " + std::to_string(GetLastError()) + "\n" : "held\n";
  WriteAll(1, line.data(), line.size());
  for (;;) pause();
}

[[noreturn]] void HoldHost(const char* path, std::string_view mode) {
  int flags = mode == "path" ? O_PATH : mode == "rw" ? O_RDWR : O_RDONLY;
  std::string line = open(path, flags | O_CLOEXEC) < 0 ? "errno " + std::to_string(errno) + "\n" : "held\n";
  WriteAll(1, line.data(), line.size());
  for (;;) pause();
}

[[noreturn]] void OpenImage(const char* disk, long times) {
  std::string root = qx::machine::Root(), error, line = "opened\n";
  qx::disks::State state;
  const qx::disks::Disk* d = qx::disks::Load(root, &state, &error) ? state.Find(std::atoi(disk)) : nullptr;
  for (long i = 0; i < times; ++i) {
    int fd = d ? qx::disks::OpenImage(root, *d, false) : -1;
    if (fd < 0) {
      line = "errno " + std::to_string(d ? errno : ENOENT) + "\n";
      break;
    }
    close(fd);
  }
  WriteAll(1, line.data(), line.size());
  for (;;) pause();
}

void ConnectPipe(const char* name) {
  HANDLE h =
      CreateFileW(qx::utf8::Decode(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::string line = "error " + std::to_string(GetLastError()) + "\n";
    WriteAll(1, line.data(), line.size());
    return;
  }
  DWORD n = 0;
  WriteFile(h, "hello", 5, &n, nullptr);
  char buffer[4096];
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n) WriteAll(1, buffer, n);
  CloseHandle(h);
}

// Copies of this program with the given arguments; their handles stay open until the end.
void Spawn(long count, const std::vector<std::string>& args) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\"";
  for (const auto& a : args) line += L" \"" + qx::utf8::Decode(a) + L"\"";
  for (long i = 0; i < count; ++i) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring copy = line;
    if (!CreateProcessW(nullptr, copy.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      std::string e = "spawn error " + std::to_string(GetLastError()) + "\n";
      WriteAll(2, e.data(), e.size());
      ExitProcess(1);
    }
  }
}

void PrintToken() {
  HANDLE token = nullptr;
  DWORD type = 0, size = 0;
  TOKEN_ELEVATION elevation{};
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
      !GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) ||
      !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
    std::string e = "token error " + std::to_string(GetLastError()) + "\n";
    WriteAll(1, e.data(), e.size());
    return;
  }
  CloseHandle(token);
  std::string line = "elevated=" + std::to_string(elevation.TokenIsElevated) + " type=" + std::to_string(type) + "\n";
  WriteAll(1, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(
        "usage: qx-testchild [--bytes N] [--stderr N] [--raw HEX] [--print-args] [--print-cmdline] "
        "[--print-env NAME]... [--print-module] [--print-token] [--echo-stdin] [--sleep-ms T] [--quick-exit] "
        "[--exit C] [--terminate] [--hold PATH ACCESS SHARE] [--hold-host PATH MODE] [--open-image DISK N] [--mutex "
        "NAME] "
        "[--connect-pipe NAME] [--spawn N] [--tag TEXT]\nThe child process the process and pipe tests run "
        "(tests/support/testchild.cpp says what each option does).\n",
        stdout);
    return 0;
  }
  long long bytes = -1, errBytes = -1;
  long sleepMs = 0;
  unsigned long exitCode = 0;
  bool quick = false, echo = false, printArgs = false, printCmdline = false, printModule = false, printToken = false,
       terminate = false;
  long spawn = 0;
  std::vector<std::string> others;  // what copies are given
  std::string raw;
  const char* pipeName = nullptr;
  const char* mutexName = nullptr;
  std::vector<std::string> envNames;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--spawn" && more)
      spawn = std::atol(argv[++i]);
    else if (a == "--print-token")
      printToken = true;
    else if (a == "--tag" && more)
      ++i;
    else if (a == "--fork-group-on" && more)
      ForkGroupOn(argv[++i]);
    else if (a == "--bytes" && more)
      bytes = std::atoll(argv[++i]);
    else if (a == "--stderr" && more)
      errBytes = std::atoll(argv[++i]);
    else if (a == "--raw" && more)
      raw = argv[++i];
    else if (a == "--sleep-ms" && more)
      sleepMs = std::atol(argv[++i]);
    else if (a == "--exit" && more)
      exitCode = std::strtoul(argv[++i], nullptr, 0);
    else if (a == "--quick-exit")
      quick = true;
    else if (a == "--terminate")
      terminate = true;
    else if (a == "--echo-stdin")
      echo = true;
    else if (a == "--print-args")
      printArgs = true;
    else if (a == "--print-cmdline")
      printCmdline = true;
    else if (a == "--print-module")
      printModule = true;
    else if (a == "--print-env" && more)
      envNames.push_back(argv[++i]);
    else if (a == "--mutex" && more)
      mutexName = argv[++i];
    else if (a == "--connect-pipe" && more)
      pipeName = argv[++i];
    else if (a == "--hold" && i + 3 < argc)
      Hold(argv[i + 1], argv[i + 2], argv[i + 3]);
    else if (a == "--hold-host" && i + 2 < argc)
      HoldHost(argv[i + 1], argv[i + 2]);
    else if (a == "--open-image" && i + 2 < argc)
      OpenImage(argv[i + 1], std::atol(argv[i + 2]));
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--spawn" && i + 1 < argc)
      ++i;
    else
      others.push_back(argv[i]);
  }
  if (spawn > 0) Spawn(spawn, others);
  if (printToken) PrintToken();
  if (printArgs) {
    for (int i = 1; i < argc; ++i) {
      WriteAll(1, argv[i], std::strlen(argv[i]));
      WriteAll(1, "\n", 1);
    }
  }
  if (printCmdline) {
    std::string line = qx::utf8::Encode(GetCommandLineW()) + "\n";
    WriteAll(1, line.data(), line.size());
  }
  if (printModule) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string line = qx::utf8::Encode(path) + "\n";
    WriteAll(1, line.data(), line.size());
  }
  for (const auto& envName : envNames) {
    wchar_t value[4096];
    DWORD n = GetEnvironmentVariableW(qx::utf8::Decode(envName).c_str(), value, 4096);
    std::string line = (n && n < 4096 ? qx::utf8::Encode(value) : "<none>") + "\n";
    WriteAll(1, line.data(), line.size());
  }
  if (!raw.empty()) {
    std::string out;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      out.push_back(static_cast<char>(std::stoi(raw.substr(i, 2), nullptr, 16)));
    WriteAll(1, out.data(), out.size());
  }
  if (errBytes > 0) {
    std::string e = Pattern(static_cast<size_t>(errBytes));
    WriteAll(2, e.data(), e.size());
  }
  if (bytes > 0) {
    std::string out = Pattern(static_cast<size_t>(bytes));
    if (quick) {
      WriteAll(1, out.data(), out.size());
    } else {
      for (size_t off = 0; off < out.size(); off += 4096) {
        if (off) SleepMs(1);
        WriteAll(1, out.data() + off, std::min<size_t>(4096, out.size() - off));
      }
    }
  }
  if (mutexName) {
    CreateMutexW(nullptr, FALSE, qx::utf8::Decode(mutexName).c_str());
    std::string line = "mutex " + std::to_string(GetLastError()) + "\n";
    WriteAll(1, line.data(), line.size());
  }
  if (pipeName) ConnectPipe(pipeName);
  if (echo && !quick) EchoStdin();
  if (sleepMs > 0 && !quick) SleepMs(sleepMs);
  if (terminate) {
    std::atexit([] { WriteAll(1, "handler\n", 8); });
    std::fputs("lost\n", stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  }
  ExitProcess(static_cast<UINT>(exitCode));
}
