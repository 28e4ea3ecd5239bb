// Job objects over process groups: real children and grandchildren of qx-testchild.
#include <signal.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

HANDLE StartChild(const std::wstring& arguments) {
  std::wstring line = L"qx-testchild " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  EXPECT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  return job;
}

struct IdList {
  BOOL ok;
  DWORD error;
  DWORD assigned, listed;
  std::vector<DWORD> ids;
};

// The job's members through a buffer of `bytes`, as the product reads them.
IdList Query(HANDLE job, size_t bytes = 4096) {
  std::vector<ULONG_PTR> buffer(bytes / sizeof(ULONG_PTR) + 1, kUntouched);
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  SetLastError(kUntouched);
  IdList r{};
  r.ok = QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(bytes), nullptr);
  r.error = GetLastError();
  r.assigned = list->NumberOfAssignedProcesses;
  r.listed = list->NumberOfProcessIdsInList;
  for (DWORD i = 0; i < r.listed; ++i) r.ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
  return r;
}

// Polls until the job has `count` members: the spawned copies start on their own time.
IdList WaitForMembers(HANDLE job, DWORD count) {
  IdList r;
  for (int i = 0; i < 3000; ++i) {
    r = Query(job);
    if (r.assigned >= count) break;
    Sleep(10);
  }
  return r;
}

// Polls until none of the processes is alive (reaped by init or by the layer).
bool AllGone(const std::vector<DWORD>& pids) {
  for (int i = 0; i < 3000; ++i) {
    bool any = false;
    for (DWORD pid : pids) {
      std::string stat = "/proc/" + std::to_string(pid) + "/stat";
      FILE* f = fopen(stat.c_str(), "r");
      if (!f) continue;
      char line[512] = {};
      size_t n = fread(line, 1, sizeof line - 1, f);
      fclose(f);
      const char* close = strrchr(line, ')');
      if (n && close && close[2] != 'Z') any = true;
    }
    if (!any) return true;
    Sleep(10);
  }
  return false;
}

TEST(Jobs, TheLastCloseEndsEveryMemberAndTheirChildren) {
  qx::test::TempMachine machine;
  HANDLE job = KillOnCloseJob();
  HANDLE parent = StartChild(L"--spawn 3 --sleep-ms 600000 --tag job-close");
  ASSERT_TRUE(AssignProcessToJobObject(job, parent));
  IdList members = WaitForMembers(job, 4);
  ASSERT_TRUE(members.ok) << members.error;
  ASSERT_EQ(members.assigned, 4u);
  EXPECT_EQ(members.listed, 4u);
  HANDLE second = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), job, GetCurrentProcess(), &second, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(job);
  EXPECT_EQ(Query(second).assigned, 4u);  // another handle keeps the job
  CloseHandle(second);
  EXPECT_TRUE(AllGone(members.ids));
  EXPECT_EQ(WaitForSingleObject(parent, INFINITE), WAIT_OBJECT_0);
  CloseHandle(parent);
}

TEST(Jobs, ChildrenStayMembersAfterTheirParentEnds) {
  qx::test::TempMachine machine;
  HANDLE job = KillOnCloseJob();
  HANDLE parent = StartChild(L"--spawn 2 --sleep-ms 600000 --tag job-orphans");
  ASSERT_TRUE(AssignProcessToJobObject(job, parent));
  IdList members = WaitForMembers(job, 3);
  ASSERT_EQ(members.assigned, 3u);
  // The children are known once looked at; they keep their parent's group after it ends.
  ASSERT_TRUE(TerminateProcess(parent, 1));
  EXPECT_EQ(WaitForSingleObject(parent, INFINITE), WAIT_OBJECT_0);
  IdList after = Query(job);
  EXPECT_EQ(after.assigned, 2u);
  CloseHandle(job);
  EXPECT_TRUE(AllGone(members.ids));
  CloseHandle(parent);
}

// The group a process leads, from /proc/<pid>/stat.
pid_t GroupOf(DWORD pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char state = 0;
  int ppid = 0, pgid = 0;
  const size_t close = line.rfind(')');
  if (close == std::string::npos || sscanf(line.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgid) != 3) return 0;
  return pgid;
}

// A spawned child takes a group of its own only after its fork: seen in its parent's group, it
// stays a member when it gets there after the parent has ended.
TEST(Jobs, AChildSeenInItsParentsGroupStaysAMemberInItsOwn) {
  qx::test::TempMachine machine;
  const std::string go = machine.Root() + "/go";
  HANDLE parent = StartChild(L"--fork-group-on " + std::wstring(go.begin(), go.end()) + L" --sleep-ms 600000");
  HANDLE job = KillOnCloseJob();
  ASSERT_TRUE(AssignProcessToJobObject(job, parent));
  IdList both = WaitForMembers(job, 2);
  ASSERT_EQ(both.assigned, 2u);
  const DWORD child = both.ids[0] == GetProcessId(parent) ? both.ids[1] : both.ids[0];
  ASSERT_TRUE(TerminateProcess(parent, 1));
  EXPECT_EQ(WaitForSingleObject(parent, INFINITE), WAIT_OBJECT_0);
  std::ofstream(go).put('\n');
  for (int i = 0; i < 3000 && GroupOf(child) != static_cast<pid_t>(child); ++i) Sleep(10);
  ASSERT_EQ(GroupOf(child), static_cast<pid_t>(child));
  EXPECT_EQ(Query(job).assigned, 1u);
  CloseHandle(job);
  EXPECT_TRUE(AllGone({child}));
  kill(static_cast<pid_t>(child), SIGKILL);  // one the job lost
  CloseHandle(parent);
}

TEST(Jobs, AListThatDoesNotFitGivesMoreDataWithBothCounts) {
  qx::test::TempMachine machine;
  HANDLE job = KillOnCloseJob();
  HANDLE parent = StartChild(L"--spawn 20 --sleep-ms 600000 --tag job-many");
  ASSERT_TRUE(AssignProcessToJobObject(job, parent));
  IdList all = WaitForMembers(job, 21);
  ASSERT_EQ(all.assigned, 21u);
  IdList part = Query(job, 144);  // room for 17 ids
  EXPECT_FALSE(part.ok);
  EXPECT_EQ(part.error, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(part.assigned, 21u);
  EXPECT_EQ(part.listed, 17u);
  IdList tooSmall = Query(job, 4);
  EXPECT_FALSE(tooSmall.ok);
  EXPECT_EQ(tooSmall.error, static_cast<DWORD>(ERROR_BAD_LENGTH));
  CloseHandle(job);
  EXPECT_TRUE(AllGone(all.ids));
  CloseHandle(parent);
}

TEST(Jobs, RefusalsAndNames) {
  qx::test::TempMachine machine;
  HANDLE job = KillOnCloseJob();
  HANDLE ended = StartChild(L"--exit 0");
  ASSERT_EQ(WaitForSingleObject(ended, INFINITE), WAIT_OBJECT_0);
  SetLastError(kUntouched);
  EXPECT_FALSE(AssignProcessToJobObject(job, ended));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(AssignProcessToJobObject(job, GetCurrentProcess()));  // would take the tests down too
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Query(job).assigned, 0u);

  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  EXPECT_FALSE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits - 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  EXPECT_FALSE(AssignProcessToJobObject(ended, ended));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  SetLastError(kUntouched);
  HANDLE named = CreateJobObjectW(nullptr, L"qx-job-test");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = CreateJobObjectW(nullptr, L"QX-JOB-TEST");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(again, named);
  ASSERT_TRUE(SetInformationJobObject(named, JobObjectExtendedLimitInformation, &limits, sizeof limits));
  limits.BasicLimitInformation.LimitFlags = kUntouched;
  DWORD written = 0;
  ASSERT_TRUE(QueryInformationJobObject(again, JobObjectExtendedLimitInformation, &limits, sizeof limits, &written));
  EXPECT_EQ(limits.BasicLimitInformation.LimitFlags, 0u);  // the same job
  EXPECT_EQ(written, sizeof limits);
  CloseHandle(named);
  CloseHandle(again);
  CloseHandle(job);
  CloseHandle(ended);
}

}  // namespace
