// ShellExecuteW and ShellExecuteExW: programs start, web addresses and folders are recorded,
// everything else is refused.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host_files.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

using qx::test::kUntouched;

TEST(ShellExecute, RecordsWebAddressesAndRefusesOtherSchemes) {
  qx::test::TempMachine machine;
  struct Case {
    const wchar_t* verb;
    const wchar_t* file;
    INT_PTR want;
    DWORD error;
  } cases[] = {
      {L"open", L"https://www.example.com/support/5159.html", 42, 0},
      {nullptr, L"HTTP://Example.com", 42, 0},
      {L"open", L"file:///C:/Windows/notepad.exe", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {L"open", L"C:\\Windows\\notepad.exe", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {L"open", L"https://", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {L"open", L"http:///path", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {L"open", L"ftp://example.com", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {L"runas", L"https://example.com", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {L"open", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? qx::utf8::Encode(c.file) : "null");
    SetLastError(kUntouched);
    HINSTANCE r = ShellExecuteW(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(r), c.want);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(hostfs::Get("out/shellexecute.jsonl"),
            "{\"owner\":0,\"verb\":\"open\",\"file\":\"https://www.example.com/support/5159.html\","
            "\"parameters\":\"\",\"directory\":\"\",\"show\":1}\n"
            "{\"owner\":0,\"verb\":\"open\",\"file\":\"HTTP://Example.com\",\"parameters\":\"\","
            "\"directory\":\"\",\"show\":1}\n");
}

// Runs ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS; the program's exit code when one started.
struct Executed {
  BOOL ok;
  DWORD error;
  INT_PTR instApp;
  HANDLE process;
};

Executed Execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters = nullptr) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  info.hProcess = reinterpret_cast<HANDLE>(uintptr_t{kUntouched});
  SetLastError(kUntouched);
  Executed e{};
  e.ok = ShellExecuteExW(&info);
  e.error = GetLastError();
  e.instApp = reinterpret_cast<INT_PTR>(info.hInstApp);
  e.process = info.hProcess;
  return e;
}

TEST(ShellExecute, StartsProgramsAndRecordsFolders) {
  qx::test::TempMachine machine;
  std::filesystem::create_directories(hostfs::Path("drives/C/Program Files/Tool"));
  std::filesystem::copy_file(qx::test::BinDir() + "/qx-testchild", hostfs::Path("drives/C/Program Files/Tool/t.exe"));
  hostfs::Put("drives/C/docs/notes.txt", "text\n");
  struct Row {
    const char* what;
    const wchar_t* verb;
    const wchar_t* file;
    DWORD error;
    INT_PTR instApp;
    bool started;
  } rows[] = {
      {"a program with a blank in its path", L"open", L"C:\\Program Files\\Tool\\t.exe", 0, 42, true},
      {"no verb", nullptr, L"C:\\Program Files\\Tool\\t.exe", 0, 42, true},
      {"elevated for an administrator", L"runas", L"C:\\Program Files\\Tool\\t.exe", 0, 42, true},
      {"a folder", L"open", L"C:\\docs", 0, 42, false},
      {"a document", L"open", L"C:\\docs\\notes.txt", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC, false},
      {"a missing file", L"open", L"C:\\docs\\none.exe", ERROR_FILE_NOT_FOUND, SE_ERR_FNF, false},
      {"a missing folder", L"open", L"C:\\none\\t.exe", ERROR_PATH_NOT_FOUND, SE_ERR_PNF, false},
      {"another verb", L"print", L"C:\\Program Files\\Tool\\t.exe", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Executed e = Execute(r.verb, r.file, L"--exit 7");
    EXPECT_EQ(e.ok, r.error ? FALSE : TRUE);
    EXPECT_EQ(e.error, r.error);
    EXPECT_EQ(e.instApp, r.instApp);
    if (!r.started) {
      EXPECT_EQ(e.process, nullptr);
      continue;
    }
    ASSERT_NE(e.process, nullptr);
    EXPECT_EQ(WaitForSingleObject(e.process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(e.process, &code));
    EXPECT_EQ(code, 7u);  // the parameters reached it whole
    CloseHandle(e.process);
  }
  auto lines = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"], "C:\\docs");
}

TEST(ShellExecute, RunasIsCancelledForAUserOutsideAdministrators) {
  qx::test::TempMachine machine(qx::machine::Json{{"user", {{"admin", false}}}});
  std::filesystem::create_directories(hostfs::Path("drives/C/Tools"));
  std::filesystem::copy_file(qx::test::BinDir() + "/qx-testchild", hostfs::Path("drives/C/Tools/t.exe"));
  Executed e = Execute(L"runas", L"C:\\Tools\\t.exe");
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_EQ(e.instApp, SE_ERR_ACCESSDENIED);
  EXPECT_EQ(e.process, nullptr);
  SetLastError(kUntouched);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"runas", L"C:\\Tools\\t.exe", nullptr, nullptr, 1)),
            SE_ERR_ACCESSDENIED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
}

TEST(ShellExecute, TheRecordMustHaveItsSize) {
  qx::test::TempMachine machine;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info - 8;
  info.lpFile = L"https://example.com";
  SetLastError(kUntouched);
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(sizeof info, 112u);
  EXPECT_FALSE(hostfs::Exists("out/shellexecute.jsonl"));
}

}  // namespace
