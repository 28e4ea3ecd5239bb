#include <sys/stat.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandInteraction.h"
#include "host_files.h"
#include "qx/testing.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using qx::test::kUntouched;

constexpr wchar_t kInProgramFiles[] = L"C:\\Program Files\\QX Tools\\qx-testchild.exe";

// qx-testchild copied to C:\Program Files\QX Tools, a folder with a blank in its name.
void InstallUnderProgramFiles(const qx::test::TempMachine& machine) {
  fs::path target = machine.Path("drives/C/Program Files/QX Tools/qx-testchild.exe");
  fs::create_directories(target.parent_path());
  fs::copy_file(qx::test::BinDir() + "/qx-testchild", target, fs::copy_options::overwrite_existing);
}

// An anonymous pipe whose write end a child inherits as its output.
struct Output {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Output() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read, &write, &sa, 0));
  }
  ~Output() {
    CloseHandle(read);
    if (write) CloseHandle(write);
  }
  // Everything the child writes, once the parent's own write end is closed.
  std::string ReadAll() {
    CloseHandle(write);
    write = nullptr;
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read, buf, sizeof buf, &n, nullptr) && n) text.append(buf, n);
    return text;
  }
};

TEST(ChildProcess, QuotesTheProgramAndEachArgument) {
  qx::test::TempMachine machine;
  InstallUnderProgramFiles(machine);
  Output out;
  CChildProcess child;
  child.SetStdOutput(out.write);
  ASSERT_EQ(child.Create(kInProgramFiles, {L"--print-args", L"a b", L"say \"hi\"", L"--exit", L"3"}, true),
            kChildStarted);
  EXPECT_EQ(child.GetCommandLine(),
            L"\"C:\\Program Files\\QX Tools\\qx-testchild.exe\" --print-args \"a b\" \"say \\\"hi\\\"\" --exit 3");
  EXPECT_EQ(out.ReadAll(), "--print-args\na b\nsay \"hi\"\n--exit\n3\n");
  DWORD code = kUntouched;
  EXPECT_TRUE(child.Wait(true, code));
  EXPECT_EQ(code, 3u);
}

TEST(ChildProcess, CountsTheQuotedLineAgainstTheLimit) {
  qx::test::TempMachine machine;
  // "qx-testchild --exit 5 " is 22 characters; the padding takes the line with its terminator to
  // exactly 32,767, then one more. A blank in the padding costs two quotes.
  const struct {
    const char* what;
    std::wstring padding;
    int result;
  } cases[] = {
      {"32,767", std::wstring(32744, L'x'), kChildStarted},
      {"32,768", std::wstring(32745, L'x'), kChildStartFailed},
      {"32,767 quoted", std::wstring(32741, L'x') + L" ", kChildStarted},
      {"32,768 quoted", std::wstring(32742, L'x') + L" ", kChildStartFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CChildProcess child;
    EXPECT_EQ(child.Create(L"qx-testchild", {L"--exit", L"5", c.padding}, true), c.result);
    DWORD code = kUntouched;
    EXPECT_TRUE(child.Wait(true, code));
    EXPECT_EQ(code, c.result == kChildStarted ? 5u : kUntouched);
    EXPECT_EQ(child.GetProcessHandle() != nullptr, c.result == kChildStarted);
  }
}

TEST(ChildProcess, OnlyAMissingFileIsMinus23) {
  qx::test::TempMachine machine;
  const struct {
    const char* what;
    std::wstring program;
    int result;
    DWORD error;
  } cases[] = {
      {"a missing file", L"C:\\Windows\\missing.exe", kChildNotFound, ERROR_FILE_NOT_FOUND},
      {"a missing folder", L"C:\\Program Files\\QX Tools\\missing.exe", kChildStartFailed, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CChildProcess child;
    EXPECT_EQ(child.Create(c.program, {}, false), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(child.GetProcessHandle(), nullptr);
    EXPECT_EQ(child.GetCommandLine(), command_interaction::QuoteArgument(c.program));
  }
}

TEST(ChildProcess, WaitWithoutLimitOrNotAtAllAndTerminate) {
  qx::test::TempMachine machine;
  CChildProcess none;
  DWORD code = kUntouched;
  EXPECT_TRUE(none.Wait(false, code));
  EXPECT_TRUE(none.Terminate());
  EXPECT_EQ(code, kUntouched);

  CChildProcess child;
  ASSERT_EQ(child.Create(L"qx-testchild", {L"--sleep-ms", L"600000"}, true), kChildStarted);
  EXPECT_FALSE(child.Wait(false, code));
  EXPECT_FALSE(child.WaitFor(0, code));
  EXPECT_EQ(code, kUntouched);
  EXPECT_TRUE(child.Terminate());
  EXPECT_TRUE(child.Wait(true, code));
  EXPECT_EQ(code, 1u);
}

TEST(ChildProcess, TheDestructorWaitsForTheChild) {
  qx::test::TempMachine machine;
  HANDLE process = nullptr;
  {
    CChildProcess child;
    ASSERT_EQ(child.Create(L"qx-testchild", {L"--sleep-ms", L"300"}, true), kChildStarted);
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child.GetProcessHandle(), GetCurrentProcess(), &process, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  }
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  CloseHandle(process);

  CChildProcess forgotten;  // after CloseProcessHandle nothing is waited for
  ASSERT_EQ(forgotten.Create(L"qx-testchild", {L"--sleep-ms", L"600000"}, true), kChildStarted);
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), forgotten.GetProcessHandle(), GetCurrentProcess(), &process, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  forgotten.CloseProcessHandle();
  EXPECT_EQ(forgotten.GetProcessHandle(), nullptr);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

TEST(ChildProcess, ShellOpenStartsProgramsRecordsWebAddressesAndRefusesDocuments) {
  qx::test::TempMachine machine;
  InstallUnderProgramFiles(machine);
  hostfs::Put("drives/C/notes.txt", "text");
  const struct {
    const char* what;
    std::wstring file;
    std::vector<std::wstring> args;
    int result;
    DWORD error;
    bool started;
  } cases[] = {
      {"a program under Program Files", kInProgramFiles, {L"--exit", L"4"}, kChildStarted, ERROR_SUCCESS, true},
      {"a web address", L"https://www.example.com/help", {L"a b"}, kChildStarted, ERROR_SUCCESS, false},
      {"a document without a handler", L"C:\\notes.txt", {}, kChildStartFailed, ERROR_NO_ASSOCIATION, false},
      {"a missing program", L"C:\\Windows\\missing.exe", {}, kChildNotFound, ERROR_FILE_NOT_FOUND, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CChildProcess child;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(child.ShellExecuteOpen(c.file, c.args, true), c.result);
    if (c.result != kChildStarted) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    ASSERT_EQ(child.GetProcessHandle() != nullptr, c.started);
    DWORD code = kUntouched;
    EXPECT_TRUE(child.Wait(true, code));
    EXPECT_EQ(code, c.started ? 4u : kUntouched);
  }
  auto lines = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(lines.size(), 1u) << "only the web address is handed to the shell's browser";
  EXPECT_EQ(lines[0]["parameters"], "\"a b\"");
  EXPECT_EQ(lines[0]["show"], SW_HIDE);
}

TEST(ChildProcess, ShellOpenCountsTheParametersAgainstTheirLimit) {
  qx::test::TempMachine machine;
  const struct {
    const char* what;
    std::vector<std::wstring> args;
    int result;
  } cases[] = {
      {"no arguments: an empty parameter text", {}, kChildStarted},
      {"8,192 with the terminator", {std::wstring(8191, L'x')}, kChildStarted},
      {"8,193", {std::wstring(8192, L'x')}, kChildStartFailed},
      {"8,193 once quoted", {std::wstring(8189, L'x') + L" "}, kChildStartFailed},
  };
  size_t recorded = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CChildProcess child;
    EXPECT_EQ(child.ShellExecuteOpen(L"https://example.com/", c.args, false), c.result);
    auto lines = hostfs::JsonLines("out/shellexecute.jsonl");
    if (c.result == kChildStarted) ++recorded;
    ASSERT_EQ(lines.size(), recorded) << "nothing reaches the shell past the limit";
    if (c.result == kChildStarted) {
      EXPECT_EQ(lines.back()["parameters"].get<std::string>().size(), child.GetCommandLine().size());
    }
  }
}

// The splash pipe as the product makes it.
CPipeHandle SplashPipe(const std::wstring& name) {
  return CPipeHandle((L"\\\\.\\pipe\\" + name).c_str(),
                     FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC | PIPE_ACCESS_DUPLEX,
                     PIPE_REJECT_REMOTE_CLIENTS, 1, 10240, 10240, 0, nullptr);
}

std::string ReadExactly(HANDLE pipe, size_t count) {
  std::string text;
  char buf[64];
  DWORD n = 0;
  while (text.size() < count && ReadFile(pipe, buf, static_cast<DWORD>(count - text.size()), &n, nullptr) && n)
    text.append(buf, n);
  return text;
}

// Talks to qx-testchild --connect-pipe over a connected pipe: reads its greeting, answers, closes.
std::string Converse(CPipeHandle& pipe, Output& out) {
  EXPECT_EQ(ReadExactly(pipe.GetHandle(), 5), "hello");
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(pipe.GetHandle(), "state:1", 7, &n, nullptr));
  pipe.Close();
  return out.ReadAll();
}

TEST(PipeHandle, AClientInTimeIsConnected) {
  qx::test::TempMachine machine;
  CPipeHandle pipe = SplashPipe(L"QXReNewSystem");
  ASSERT_NE(pipe.GetHandle(), INVALID_HANDLE_VALUE);
  Output out;
  CChildProcess splash;
  splash.SetStdOutput(out.write);
  ASSERT_EQ(splash.Create(L"qx-testchild", {L"--connect-pipe", L"\\\\.\\pipe\\QXReNewSystem"}, true), kChildStarted);
  HANDLE connected = pipe.WaitForConnection(60000);
  EXPECT_EQ(connected, pipe.GetHandle());
  EXPECT_EQ(pipe.WaitForConnection(0), connected);
  ULONG pid = 0;
  EXPECT_TRUE(GetNamedPipeClientProcessId(pipe.GetHandle(), &pid));
  EXPECT_EQ(pid, GetProcessId(splash.GetProcessHandle()));
  EXPECT_EQ(Converse(pipe, out), "state:1");
}

TEST(PipeHandle, ALateClientIsNotConnectedButANewWaitTakesIt) {
  qx::test::TempMachine machine;
  CPipeHandle pipe = SplashPipe(L"late");
  EXPECT_EQ(pipe.WaitForConnection(0), INVALID_HANDLE_VALUE);
  Output out;
  CChildProcess splash;
  splash.SetStdOutput(out.write);
  ASSERT_EQ(splash.Create(L"qx-testchild", {L"--connect-pipe", L"\\\\.\\pipe\\late"}, true), kChildStarted);
  EXPECT_EQ(pipe.WaitForConnection(60000), pipe.GetHandle());
  EXPECT_EQ(Converse(pipe, out), "state:1");
}

TEST(PipeHandle, AClientAlreadyThereCountsAsConnected) {
  qx::test::TempMachine machine;
  CPipeHandle pipe = SplashPipe(L"early");
  HANDLE client =
      CreateFileW(L"\\\\.\\pipe\\early", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pipe.WaitForConnection(0), pipe.GetHandle());  // ConnectNamedPipe: ERROR_PIPE_CONNECTED
  CloseHandle(client);
}

TEST(PipeHandle, AFailedPipeAnswersInvalidAtOnce) {
  qx::test::TempMachine machine;
  CPipeHandle first = SplashPipe(L"taken");
  CPipeHandle second = SplashPipe(L"taken");
  EXPECT_EQ(second.GetHandle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(second.WaitForConnection(INFINITE), INVALID_HANDLE_VALUE);
  second.Close();
}

}  // namespace
