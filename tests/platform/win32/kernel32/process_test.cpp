#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// A connected inbound pipe pair: the server end reads, the client end writes.
struct PipePair {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  explicit PipePair(const std::wstring& name) {
    std::wstring full = L"\\\\.\\pipe\\" + name;
    read = CreateNamedPipeW(full.c_str(), PIPE_ACCESS_INBOUND, 0, 1, 4096, 4096, 0, nullptr);
    write = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~PipePair() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  void CloseWrite() {
    CloseHandle(write);
    write = nullptr;
  }
  void CloseRead() {
    CloseHandle(read);
    read = nullptr;
  }
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    DWORD n;
    while (ReadFile(read, buf, sizeof buf, &n, nullptr)) out.append(buf, n);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    return out;
  }
};

// Startup information that gives the child these standard handles (null: /dev/null).
STARTUPINFOW StandardHandles(HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  return si;
}

struct Started {
  BOOL ok;
  DWORD error;
  PROCESS_INFORMATION pi;
};

Started Start(const std::wstring& line, STARTUPINFOW* si = nullptr, LPCWSTR folder = nullptr, LPCWSTR app = nullptr) {
  STARTUPINFOW plain{};
  plain.cb = sizeof plain;
  std::wstring copy = line;
  Started s{};
  SetLastError(0);
  s.ok = CreateProcessW(app, copy.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, si ? si : &plain, &s.pi);
  s.error = GetLastError();
  return s;
}

// Runs the line with its output on a pipe; the output and the exit code.
std::pair<std::string, DWORD> RunChild(const std::wstring& line, LPCWSTR folder = nullptr, LPCWSTR app = nullptr) {
  static int n = 0;
  PipePair out(L"process-test-out-" + std::to_wstring(++n));
  STARTUPINFOW si = StandardHandles(nullptr, out.write, out.write);
  Started s = Start(line, &si, folder, app);
  EXPECT_TRUE(s.ok) << "error " << s.error;
  if (!s.ok) return {"", 0};
  out.CloseWrite();
  std::string text = out.ReadAll();
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  return {text, code};
}

std::string Host(const std::string& windowsRelative) { return qx::machine::Root() + "/drives/C/" + windowsRelative; }

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0755) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// Children of this process that have ended but were not reaped.
int Zombies() {
  int count = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close == std::string::npos || sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && state == 'Z') ++count;
  }
  closedir(d);
  return count;
}

TEST(CreateProcess, ResolvesProgramsOnlyInsideTheMachine) {
  WriteText(Host("data/notes.txt"), "not a program\n");
  fs::copy_file(qx::test::BinDir() + "/qx-testchild", Host("Program Files/x.exe"),
                fs::copy_options::overwrite_existing);
  struct Row {
    const wchar_t* line;
    DWORD error;
  } rows[] = {
      {L"no-such-program", ERROR_FILE_NOT_FOUND},
      {L"ls /", ERROR_FILE_NOT_FOUND},  // only on the host PATH
      {L"C:\\NoFolder\\x.exe", ERROR_PATH_NOT_FOUND},
      {L"C:\\Windows", ERROR_ACCESS_DENIED},
      {L"C:\\data\\notes.txt", ERROR_BAD_EXE_FORMAT},
      {L"C:\\Program Files\\x.exe --exit 4", ERROR_FILE_NOT_FOUND},  // no search of longer prefixes
      {L"", ERROR_FILE_NOT_FOUND},
  };
  for (const Row& r : rows) {
    Started s = Start(r.line);
    EXPECT_FALSE(s.ok) << qx::utf8::Encode(r.line);
    EXPECT_EQ(s.error, r.error) << qx::utf8::Encode(r.line);
  }
  EXPECT_EQ(RunChild(L"\"C:\\Program Files\\x.exe\" --exit 4").second, 4u);
  EXPECT_EQ(RunChild(L"\"c:/program files/X.EXE\" --exit 5").second, 5u);
}

// A program written without the execute bit (a download, a copy) still starts, as on Windows.
TEST(CreateProcess, GivesAProgramFileWithoutTheExecuteBitTheOwnersBit) {
  fs::create_directories(Host("Downloads"));
  fs::copy_file(qx::test::BinDir() + "/qx-testchild", Host("Downloads/tool.exe"), fs::copy_options::overwrite_existing);
  chmod(Host("Downloads/tool.exe").c_str(), 0644);
  WriteText(Host("Downloads/script.exe"), "#!/bin/sh\nexit 3\n", 0640);
  WriteText(Host("Downloads/notes.exe"), "not a program\n", 0644);
  EXPECT_EQ(RunChild(L"C:\\Downloads\\tool.exe --exit 7").second, 7u);
  EXPECT_EQ(RunChild(L"C:\\Downloads\\script.exe").second, 3u);
  Started s = Start(L"C:\\Downloads\\notes.exe");
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  struct stat st {};
  for (auto [name, mode] : {std::pair{"tool.exe", 0744}, {"script.exe", 0740}, {"notes.exe", 0644}}) {
    ASSERT_EQ(stat(Host(std::string("Downloads/") + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << name;
  }
}

TEST(CreateProcess, PassesTheSplitArgumentsAndTheExactCommandLine) {
  const wchar_t* lines[] = {
      LR"(qx-testchild --print-args "a b" c\\"d "e\"f" "" 中文 "tab	here" trailing\)",
      LR"("qx-testchild" --print-args a\\\"b "c d\\" x""y)",
  };
  for (const wchar_t* line : lines) {
    auto argv = qx::process::SplitCommandLine(line);
    std::string expected;
    for (size_t i = 1; i < argv.size(); ++i) expected += qx::utf8::Encode(argv[i]) + "\n";
    EXPECT_EQ(RunChild(line).first, expected) << qx::utf8::Encode(line);
  }
  const std::wstring line = L"qx-testchild   --print-cmdline \"x  y\" 中";
  EXPECT_EQ(RunChild(line).first, qx::utf8::Encode(line) + "\n");
}

TEST(CreateProcess, TakesTheApplicationNameApartFromTheCommandLine) {
  EXPECT_EQ(RunChild(L"  --print-args x", nullptr, L"qx-testchild").first, "--print-args\nx\n");
  EXPECT_EQ(RunChild(L"anything --exit 6", nullptr, L"qx-testchild").second, 6u);
}

TEST(CreateProcess, AProgramLearnsTheNameItRunsAs) {
  std::string tool = Host("Windows/System32/tool.exe");
  fs::copy_file(qx::test::BinDir() + "/qx-testchild", tool, fs::copy_options::overwrite_existing);
  fs::remove(Host("Windows/System32/alias"));
  fs::create_symlink("tool.exe", Host("Windows/System32/alias"));
  // The module path says which name ran, under the program folder.
  EXPECT_EQ(RunChild(L"alias --print-module").first, "C:\\Program Files\\QXReNewSystem\\bin\\alias.exe\n");
  EXPECT_EQ(RunChild(L"tool --print-module").first, "C:\\Program Files\\QXReNewSystem\\bin\\tool.exe\n");
  EXPECT_EQ(RunChild(L"  --print-module", nullptr, L"alias").first,
            "C:\\Program Files\\QXReNewSystem\\bin\\alias.exe\n");
}

TEST(CreateProcess, ExitCodesKeepTheir32Bits) {
  for (DWORD code : {0u, 3u, 255u, 256u, 0xC0000005u, 0xFFFFFFFFu}) {
    EXPECT_EQ(RunChild(L"qx-testchild --exit " + std::to_wstring(code)).second, code);
  }
  // A program not on the layer gives its 8-bit status.
  WriteText(Host("Windows/System32/exit300"), "#!/bin/sh\nexit 300\n");
  EXPECT_EQ(RunChild(L"exit300").second, 44u);
}

TEST(TerminateProcess, OnItselfEndsAtOnceWithTheCodeAndRunsNothingMore) {
  for (DWORD code : {0u, 3u, 0xC0000005u}) {
    SCOPED_TRACE(code);
    // Neither the buffered line nor the exit handler comes out.
    EXPECT_EQ(RunChild(L"qx-testchild --terminate --exit " + std::to_wstring(code)),
              std::make_pair(std::string(), code));
  }
}

TEST(CreateProcess, AGivenEnvironmentBlockIsTheChildsWindowsEnvironment) {
  PipePair out(L"process-test-env");
  STARTUPINFOW si = StandardHandles(nullptr, out.write, nullptr);
  const wchar_t wide[] = L"A=1\0Greeting=\u4f60\u597d\0\0";
  const char ansi[] = "Greeting=\xC4\xE3\xBA\xC3\0\0";  // the same text in code page 936
  for (auto [block, flags] : {std::pair<const void*, DWORD>{wide, CREATE_UNICODE_ENVIRONMENT}, {ansi, 0}}) {
    std::wstring line = L"qx-testchild --print-env Greeting --print-env SystemRoot";
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, const_cast<void*>(block), nullptr,
                               &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  out.CloseWrite();
  // Only the block: the machine's own variables are not added.
  EXPECT_EQ(out.ReadAll(), "你好\n<none>\n你好\n<none>\n");
}

TEST(CreateProcess, RunsScriptsInTheGivenFolder) {
  WriteText(Host("Windows/System32/where"), "#!/bin/sh\npwd\n");
  std::string windows = fs::canonical(Host("Windows")).string();
  EXPECT_EQ(RunChild(L"where", L"C:\\windows").first, windows + "\n");
  Started s = Start(L"where", nullptr, L"C:\\NoSuchFolder");
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(CreateProcess, ChildGetsOnlyItsStandardHandlesAndTheExitPipe) {
  PipePair out(L"process-test-fds");
  STARTUPINFOW si = StandardHandles(nullptr, out.write, nullptr);
  Started s = Start(L"qx-testchild --bytes 1 --sleep-ms 600000", &si);
  ASSERT_TRUE(s.ok);
  char first;
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(out.read, &first, 1, &n, nullptr));  // past its start: libraries loaded
  std::set<std::string> fds;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(s.pi.dwProcessId) + "/fd"))
    fds.insert(e.path().filename().string());
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"}));
  TerminateProcess(s.pi.hProcess, 1);
  WaitForSingleObject(s.pi.hProcess, INFINITE);
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
}

TEST(CreateProcess, NullStandardHandlesReadAsEmpty) {
  STARTUPINFOW si = StandardHandles(nullptr, nullptr, nullptr);
  Started s = Start(L"qx-testchild --echo-stdin --exit 9", &si);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code;
  GetExitCodeProcess(s.pi.hProcess, &code);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(GetThreadId(s.pi.hThread), s.pi.dwProcessId);
  EXPECT_EQ(GetProcessId(s.pi.hProcess), s.pi.dwProcessId);
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
}

TEST(TerminateProcess, ReadsStillActiveThenTheGivenCode) {
  Started s = Start(L"qx-testchild --sleep-ms 600000");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(getpgid(static_cast<pid_t>(s.pi.dwProcessId)), static_cast<pid_t>(s.pi.dwProcessId));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(TerminateProcess(s.pi.hProcess, 7));
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(s.pi.hProcess, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  EXPECT_EQ(Zombies(), 0);
}

TEST(Processes, DeathsBySignalGiveWindowsCodes) {
  // Under ThreadSanitizer the child's runtime would take these signals itself.
  const char* tsan = std::getenv("TSAN_OPTIONS");
  std::string saved = tsan ? tsan : "";
  setenv("TSAN_OPTIONS",
         (saved + ":handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0").c_str(), 1);
  for (auto [sig, code] : {std::pair{SIGSEGV, 0xC0000005u},
                           {SIGBUS, 0xC0000005u},
                           {SIGILL, 0xC000001Du},
                           {SIGFPE, 0xC0000094u},
                           {SIGABRT, 3u},
                           {SIGINT, 0xC000013Au},
                           {SIGTERM, 1u},
                           {SIGKILL, 1u}}) {
    Started s = Start(L"qx-testchild --sleep-ms 600000");
    ASSERT_TRUE(s.ok);
    kill(static_cast<pid_t>(s.pi.dwProcessId), sig);
    WaitForSingleObject(s.pi.hProcess, INFINITE);
    DWORD got = 0;
    GetExitCodeProcess(s.pi.hProcess, &got);
    EXPECT_EQ(got, code) << "signal " << sig;
    CloseHandle(s.pi.hProcess);
    CloseHandle(s.pi.hThread);
  }
  if (tsan)
    setenv("TSAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("TSAN_OPTIONS");
  EXPECT_EQ(Zombies(), 0);
}

TEST(Processes, ClosingTheHandlesNeitherKillsNorLeavesAZombie) {
  PipePair in(L"process-test-in");
  PipePair out(L"process-test-echo");
  STARTUPINFOW si = StandardHandles(in.read, out.write, nullptr);
  Started s = Start(L"qx-testchild --echo-stdin", &si);
  ASSERT_TRUE(s.ok);
  HANDLE watch;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), s.pi.hProcess, GetCurrentProcess(), &watch, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  in.CloseRead();
  out.CloseWrite();
  DWORD n;
  ASSERT_TRUE(::WriteFile(in.write, "still here\r\n\r\n", 14, &n, nullptr));
  EXPECT_EQ(out.ReadAll(), "still here\r\n\r\n");
  EXPECT_EQ(WaitForSingleObject(watch, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(watch, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(watch);
  EXPECT_EQ(Zombies(), 0);
}

}  // namespace
