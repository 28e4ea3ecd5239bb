#include <signal.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "qx/faults.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

struct Created {
  HANDLE handle;
  DWORD error;
};

Created Create(const std::wstring& name) {
  SetLastError(kUntouched);
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  return {h, GetLastError()};
}

// qx-testchild holding the mutex until it is killed; its "mutex E" line tells what it saw.
struct MutexHolder {
  PROCESS_INFORMATION pi{};
  std::string line;

  explicit MutexHolder(const std::wstring& name) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &sa, 0));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    std::wstring command = L"qx-testchild --mutex \"" + name + L"\" --sleep-ms 600000";
    EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(write);
    char c;
    DWORD n;
    while (ReadFile(read, &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
    CloseHandle(read);
  }
  // SIGKILL: no exit path of the child's own runs.
  void Kill() {
    kill(static_cast<pid_t>(GetProcessId(pi.hProcess)), SIGKILL);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  }
  ~MutexHolder() {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
};

TEST(CreateMutex, AnotherProcessSeesTheNameUntilItsHolderIsKilled) {
  qx::test::TempMachine machine;
  MutexHolder holder(L"QXReNewSystem.exe");
  ASSERT_EQ(holder.line, "mutex 0");

  Created second = Create(L"QXReNewSystem.exe");
  ASSERT_NE(second.handle, nullptr);
  EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(second.handle));

  holder.Kill();
  Created after = Create(L"QXReNewSystem.exe");
  ASSERT_NE(after.handle, nullptr);
  EXPECT_EQ(after.error, static_cast<DWORD>(ERROR_SUCCESS));

  MutexHolder child(L"QXReNewSystem.exe");  // and the other way round
  EXPECT_EQ(child.line, "mutex 183");
  EXPECT_TRUE(CloseHandle(after.handle));
}

TEST(CreateMutex, ClosingTheLastHandleLetsGoOfTheName) {
  qx::test::TempMachine machine;
  Created first = Create(L"one");
  Created second = Create(L"one");
  EXPECT_EQ(first.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(first.handle));
  Created third = Create(L"one");
  EXPECT_EQ(third.error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));  // second still holds it
  EXPECT_TRUE(CloseHandle(second.handle));
  EXPECT_TRUE(CloseHandle(third.handle));
  Created fourth = Create(L"one");
  EXPECT_EQ(fourth.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(CloseHandle(fourth.handle));
}

TEST(CreateMutex, NamesAreCheckedAndFoldedAsWindowsDoes) {
  qx::test::TempMachine machine;
  Created held = Create(L"Shared name");
  ASSERT_NE(held.handle, nullptr);
  Created global = Create(L"Global\\Shared name");
  ASSERT_NE(global.handle, nullptr);
  const struct {
    const char* what;
    std::wstring name;
    bool created;
    DWORD error;
  } cases[] = {
      {"the session's prefix names the same mutex", L"Local\\Shared name", true, ERROR_ALREADY_EXISTS},
      {"the global one is another", L"Global\\Shared name", true, ERROR_ALREADY_EXISTS},
      {"case counts", L"shared name", true, ERROR_SUCCESS},
      {"a slash is a character", L"a/b", true, ERROR_SUCCESS},
      {"a backslash elsewhere", L"a\\b", false, ERROR_PATH_NOT_FOUND},
      {"a second backslash", L"Local\\a\\b", false, ERROR_PATH_NOT_FOUND},
      {"an unknown prefix", L"Session\\b", false, ERROR_PATH_NOT_FOUND},
      {"260 characters", std::wstring(260, L'n'), true, ERROR_SUCCESS},
      {"261 characters", std::wstring(261, L'n'), false, ERROR_FILENAME_EXCED_RANGE},
      {"long names stay apart", std::wstring(259, L'n'), true, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Created got = Create(c.name);
    EXPECT_EQ(got.handle != nullptr, c.created);
    EXPECT_EQ(got.error, c.error);
    if (got.handle) {
      EXPECT_TRUE(CloseHandle(got.handle));
    }
  }
  EXPECT_TRUE(CloseHandle(held.handle));
  EXPECT_TRUE(CloseHandle(global.handle));
}

TEST(CreateMutex, ACallRuleFailsIt) {
  qx::test::TempMachine machine;
  qx::faults::Add({{"call", "CreateMutexW"}, {"nth", 2}, {"error", ERROR_ACCESS_DENIED}});
  EXPECT_NE(Create(L"a").handle, nullptr);
  Created failed = Create(L"b");
  EXPECT_EQ(failed.handle, nullptr);
  EXPECT_EQ(failed.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  qx::faults::Clear();
}

}  // namespace
