// Programs started as the console user and waited for in a job (real qx-testchild processes),
// shell operations at the path limit, a file locked to Administrators.
#include "Utility.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_files.h"
#include "qx/faults.h"
#include "qx/hostfile.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

// What the process prints on the standard output it inherits from this one.
class CapturedStdout {
 public:
  CapturedStdout() : path_(hostfs::Path("captured.txt")) {
    fflush(stdout);
    saved_ = dup(1);
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~CapturedStdout() { Restore(); }
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    std::string line;
    std::getline(in, line);
    return line;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST(CreateProcessAsActiveUser, StartsElevatedThroughTheLinkedTokenAndFallsBackBeforeTheStart) {
  struct Row {
    const char* what;
    bool admin, elevated, linked;
    const char* fault;    // the call that fails once
    const char* printed;  // null: no process
  } rows[] = {
      {"linked token", true, false, true, nullptr, "elevated=1 type=2"},
      {"own token asked for", true, false, false, nullptr, "elevated=0 type=3"},
      {"own token of an elevated program", true, true, false, nullptr, "elevated=1 type=2"},
      {"a plain user has no linked token", false, false, true, nullptr, "elevated=0 type=1"},
      {"no user token", true, false, true, "WTSQueryUserToken", "elevated=0 type=3"},
      {"no linked token", true, false, true, "GetTokenInformation", "elevated=0 type=3"},
      {"no environment block", true, false, true, "CreateEnvironmentBlock", "elevated=0 type=3"},
      {"the linked start fails: final", true, false, true, "CreateProcessAsUserW", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(qx::machine::Json{{"user", {{"admin", r.admin}, {"elevated", r.elevated}}}});
    if (r.fault) qx::faults::Add({{"call", r.fault}, {"nth", 1}, {"error", ERROR_ACCESS_DENIED}});
    CapturedStdout out;
    HANDLE process = Utility::CreateProcessAsActiveUser(L"qx-testchild --print-token", true, r.linked, 0);
    qx::faults::Clear();
    if (!r.printed) {
      EXPECT_EQ(process, nullptr);
      continue;
    }
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_EQ(out.Text(), r.printed);
  }
}

HANDLE Start(const std::wstring& arguments) {
  std::wstring line = L"qx-testchild " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Live processes whose command line holds the text.
int Running(const std::string& text) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string line, status;  // a process going away answers ESRCH: read nothing then
    if (!qx::hostfile::Read(e.path() / "cmdline", &line) || !qx::hostfile::Read(e.path() / "stat", &status)) continue;
    auto close = status.rfind(')');
    if (line.find(text) != std::string::npos && close != std::string::npos && status[close + 2] != 'Z') ++count;
  }
  return count;
}

// Polls until no such process is left: killed ones are reaped on their own time.
bool NoneLeft(const std::string& text) {
  for (int i = 0; i < 3000; ++i) {
    if (Running(text) == 0) return true;
    Sleep(10);
  }
  return false;
}

TEST(WaitProcessInJob, GivingUpEndsTheProgramAndEverythingItStarted) {
  qx::test::TempMachine machine;
  HANDLE process = Start(L"--spawn 3 --sleep-ms 600000 --tag wait-give-up");
  int asked = 0;
  EXPECT_FALSE(Utility::WaitProcessInJob(process, 1000, [&] {
    ++asked;
    return Running("wait-give-up") < 4;  // until all four run
  }));
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(NoneLeft("wait-give-up"));
}

TEST(WaitProcessInJob, AnEndedProgramNeedsNoSlice) {
  qx::test::TempMachine machine;
  HANDLE ended = Start(L"--exit 3");
  ASSERT_EQ(WaitForSingleObject(ended, INFINITE), WAIT_OBJECT_0);
  bool asked = false;
  EXPECT_TRUE(Utility::WaitProcessInJob(ended, 1000, [&] { return asked = true; }));
  EXPECT_FALSE(asked);
  EXPECT_FALSE(Utility::WaitProcessInJob(nullptr, 1000, [] { return true; }));

  HANDLE quick = Start(L"--spawn 2 --tag wait-quick");
  EXPECT_TRUE(Utility::WaitProcessInJob(quick, 100, [] { return true; }));
  EXPECT_TRUE(NoneLeft("wait-quick"));
}

TEST(JobHasProcesses, MoreProcessesThanTheListHoldsAreNotAnEmptyJob) {
  qx::test::TempMachine machine;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  std::vector<uint32_t> ids;
  EXPECT_FALSE(Utility::JobHasProcesses(job, ids));
  HANDLE process = Start(L"--spawn 20 --sleep-ms 600000 --tag job-twenty");
  ASSERT_TRUE(AssignProcessToJobObject(job, process));
  JOBOBJECT_BASIC_PROCESS_ID_LIST counts{};
  for (int i = 0; i < 3000 && counts.NumberOfAssignedProcesses < 21; ++i) {
    QueryInformationJobObject(job, JobObjectBasicProcessIdList, &counts, sizeof counts, nullptr);
    Sleep(10);
  }
  ASSERT_EQ(counts.NumberOfAssignedProcesses, 21u);
  EXPECT_TRUE(Utility::JobHasProcesses(job, ids));
  EXPECT_EQ(ids.size(), 17u);
  CloseHandle(job);
  CloseHandle(process);
  EXPECT_TRUE(NoneLeft("job-twenty"));
}

// A Windows path of exactly `length` characters under C:\long\.
std::wstring PathOf(size_t length) { return L"C:\\long\\" + std::wstring(length - 8, L'a'); }
std::string HostOf(size_t length) { return hostfs::Path("drives/C/long/" + std::string(length - 8, 'a')); }

TEST(ShellOperations, TakePathsOfAtMost258Characters) {
  qx::test::TempMachine machine;
  struct Row {
    const char* what;
    size_t length;
    bool done;
  } rows[] = {{"258 characters", 258, true}, {"259 characters", 259, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hostfs::Put("drives/C/long/" + std::string(r.length - 8, 'a'), "data");
    std::filesystem::create_directories(hostfs::Path("drives/C/copies"));
    std::filesystem::create_directories(hostfs::Path("drives/C/moved"));
    SetLastError(kUntouched);
    EXPECT_EQ(Utility::ShellCopy(PathOf(r.length), L"C:\\copies"), r.done);
    if (!r.done) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    }
    EXPECT_EQ(std::filesystem::exists(hostfs::Path("drives/C/copies/" + std::string(r.length - 8, 'a'))), r.done);
    std::wstring destination = L"C:\\moved";
    EXPECT_EQ(Utility::ShellMoveRename(PathOf(r.length), destination, true),
              r.done ? 0 : static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(destination, L"C:\\moved");
    EXPECT_EQ(std::filesystem::exists(HostOf(r.length)), !r.done);  // a cut path would name another file
    EXPECT_EQ(Utility::ShellMove(L"C:\\moved", PathOf(r.length)), r.done);
    std::filesystem::remove_all(hostfs::Path("drives/C/long"));
    std::filesystem::remove_all(hostfs::Path("drives/C/copies"));
    std::filesystem::remove_all(hostfs::Path("drives/C/moved"));
  }
  EXPECT_NE(Utility::DeletePath(L"C:\\none"), 0);
  hostfs::Put("drives/C/gone/a.txt", "x");
  EXPECT_EQ(Utility::DeletePath(L"C:\\gone"), 0);
  EXPECT_FALSE(hostfs::Exists("drives/C/gone"));
}

// The copy's result says why it failed: the caller shows a full drive apart from other failures.
TEST(ShellOperations, TheCopysResultNamesItsFailure) {
  qx::test::TempMachine machine(qx::machine::Json{{"drives", {{"D", {{"size", 65536}}}}}});
  hostfs::Put("drives/C/small/a.txt", "data");
  hostfs::Put("drives/C/large/a.bin", std::string(200000, 'x'));
  struct Row {
    const char* what;
    const wchar_t* from;
    const wchar_t* to;
    int result;
  } rows[] = {
      {"a copy that fits", L"C:\\small", L"D:\\small", 0},
      {"a drive too small", L"C:\\large", L"D:\\large", ERROR_DISK_FULL},
      {"a missing source", L"C:\\none", L"D:\\none", ERROR_FILE_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Utility::ShellCopyResult(r.from, r.to), r.result);
  }
  EXPECT_EQ(Utility::ShellCopyResult(PathOf(259), L"C:\\copies"), static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(hostfs::Get("drives/D/small/a.txt"), "data");
}

TEST(SetFileOnlyAdminSecurity, LocksTheFileToAdministrators) {
  qx::test::TempMachine machine;
  if (!hostfs::UserXattrs()) GTEST_SKIP() << "no user extended attributes here";
  hostfs::Put("drives/C/data/key.bin", "secret");
  EXPECT_TRUE(Utility::SetFileOnlyAdminSecurity(L"C:\\data\\key.bin"));
  EXPECT_FALSE(Utility::SetFileOnlyAdminSecurity(L"C:\\data\\none.bin"));
  machine.Set("user.elevated", false);
  HANDLE h = CreateFileW(L"C:\\data\\key.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
