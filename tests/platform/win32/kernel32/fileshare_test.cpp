// Share modes between processes: a child holds a file open, this process opens, deletes and renames it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "file_holder.h"
#include "qx/testing.h"
#include "untouched.h"

using qx::test::Holder;

namespace {

using qx::test::kUntouched;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void MakeFile(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

// The last error of an open that is closed again at once (0 when it worked).
DWORD OpenError(const wchar_t* path, DWORD access, DWORD share) {
  SetLastError(kUntouched);
  HANDLE h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return 0;
}

DWORD CallError(BOOL ok) { return ok ? 0 : GetLastError(); }

size_t OpenRecords(const qx::test::TempMachine& m) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(m.Path("locks")))
    n += e.path().filename().string().rfind("open-", 0) == 0;
  return n;
}

TEST(FileShare, AnotherProcessesHandleDeniesAsOneOfOurOwn) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\share", nullptr));
  const wchar_t* file = L"C:\\share\\held.txt";
  enum Op { kOpen, kDelete, kRename };
  struct Case {
    const char* what;
    const wchar_t *access, *share;  // the holder's
    Op op;
    DWORD opAccess, opShare;
    DWORD error;
  } const cases[] = {
      {"a writer sharing nothing keeps readers out", L"w", L"-", kOpen, GENERIC_READ, kShareAll,
       ERROR_SHARING_VIOLATION},
      {"a writer sharing nothing keeps writers out", L"w", L"-", kOpen, GENERIC_WRITE, kShareAll,
       ERROR_SHARING_VIOLATION},
      {"a writer sharing nothing keeps deletes out", L"w", L"-", kDelete, 0, 0, ERROR_SHARING_VIOLATION},
      {"a writer sharing nothing keeps renames out", L"w", L"-", kRename, 0, 0, ERROR_SHARING_VIOLATION},
      {"an attribute-only open passes any holder", L"w", L"-", kOpen, 0, 0, 0},
      {"a reader sharing reads lets a reader in", L"r", L"r", kOpen, GENERIC_READ, kShareAll, 0},
      {"a reader sharing reads keeps writers out", L"r", L"r", kOpen, GENERIC_WRITE, kShareAll,
       ERROR_SHARING_VIOLATION},
      {"a reader cannot be denied by a later open", L"r", L"r", kOpen, GENERIC_READ, FILE_SHARE_WRITE,
       ERROR_SHARING_VIOLATION},
      {"a reader sharing reads keeps deletes out", L"r", L"r", kDelete, 0, 0, ERROR_SHARING_VIOLATION},
      {"a writer sharing writes lets a writer in", L"rw", L"rw", kOpen, GENERIC_WRITE, kShareAll, 0},
      {"a holder sharing deletion lets a rename through", L"r", L"rwd", kRename, 0, 0, 0},
      {"a holder sharing deletion lets a delete through", L"w", L"rwd", kDelete, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile(file);
    Holder holder(file, c.access, c.share);
    ASSERT_EQ(holder.Reply(), "held");
    SetLastError(kUntouched);
    DWORD error = c.op == kOpen     ? OpenError(file, c.opAccess, c.opShare)
                  : c.op == kDelete ? CallError(DeleteFileW(file))
                                    : CallError(MoveFileExW(file, L"C:\\share\\moved.txt", 0));
    EXPECT_EQ(error, c.error);
    holder.Kill();
    DeleteFileW(file);
    DeleteFileW(L"C:\\share\\moved.txt");
  }
}

TEST(FileShare, OurHandleDeniesAnotherProcess) {
  qx::test::TempMachine machine;
  HANDLE h =
      CreateFileW(L"C:\\mine.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Holder(L"C:\\mine.txt", L"w", L"rwd").Reply(), "error 32");  // ERROR_SHARING_VIOLATION
  EXPECT_EQ(Holder(L"C:\\mine.txt", L"r", L"rw").Reply(), "held");
  CloseHandle(h);
  EXPECT_EQ(Holder(L"C:\\mine.txt", L"w", L"-").Reply(), "held");
}

TEST(FileShare, AKilledHoldersOpenNoLongerCounts) {
  qx::test::TempMachine machine;
  const wchar_t* file = L"C:\\app.log";
  MakeFile(file);
  Holder holder(file, L"w", L"-");
  ASSERT_EQ(holder.Reply(), "held");
  ASSERT_EQ(OpenError(file, GENERIC_WRITE, kShareAll), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  holder.Kill();
  EXPECT_EQ(OpenError(file, GENERIC_WRITE, 0), 0u);
  EXPECT_TRUE(DeleteFileW(file)) << GetLastError();
  for (const wchar_t* other : {L"C:\\a.txt", L"C:\\b.txt"}) {
    MakeFile(other);
    EXPECT_EQ(OpenError(other, GENERIC_READ, kShareAll), 0u);
  }
  EXPECT_EQ(OpenRecords(machine), 1u);  // one record for the drive's files, none made per file
}

}  // namespace
