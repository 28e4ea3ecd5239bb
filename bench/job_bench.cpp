// QueryInformationJobObject of a job of three processes among 2,000 others, against pgrep -g on
// the job's process groups (both read every process's stat in /proc).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench_main.h"
#include "qx/testing.h"

namespace {

constexpr int kOthers = 2000;
constexpr DWORD kMembers = 3;

// Processes that only wait to be killed.
std::vector<pid_t> StartOthers() {
  std::vector<pid_t> pids;
  for (int i = 0; i < kOthers; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void StopOthers(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

struct JobOfThree {
  qx::test::TempMachine machine;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  HANDLE process = nullptr;
  std::string groups;  // pgrep -g's list

  JobOfThree() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    std::wstring line = L"qx-testchild --spawn 2 --sleep-ms 600000 --tag job-bench";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(pi.hThread);
    process = pi.hProcess;
    AssignProcessToJobObject(job, process);
    JOBOBJECT_BASIC_PROCESS_ID_LIST list[8]{};
    while (list[0].NumberOfAssignedProcesses < kMembers) {
      QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, sizeof list, nullptr);
      Sleep(10);
    }
    for (DWORD i = 0; i < list[0].NumberOfProcessIdsInList; ++i)
      groups += (groups.empty() ? "" : ",") + std::to_string(getpgid(static_cast<pid_t>(list[0].ProcessIdList[i])));
  }
  ~JobOfThree() {
    CloseHandle(job);
    CloseHandle(process);
  }
};

void QueryJob(benchmark::State& state) {
  auto others = StartOthers();
  {
    JobOfThree job;
    JOBOBJECT_BASIC_PROCESS_ID_LIST list[8]{};
    for (auto _ : state) {
      QueryInformationJobObject(job.job, JobObjectBasicProcessIdList, list, sizeof list, nullptr);
      if (list[0].NumberOfAssignedProcesses != kMembers) state.SkipWithError("members lost");
    }
  }
  StopOthers(others);
}

void PgrepGroups(benchmark::State& state) {
  auto others = StartOthers();
  {
    JobOfThree job;
    for (auto _ : state) {
      pid_t pid;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      char* argv[] = {const_cast<char*>("pgrep"), const_cast<char*>("-g"), job.groups.data(), nullptr};
      if (posix_spawnp(&pid, "pgrep", &actions, nullptr, argv, environ) != 0) state.SkipWithError("pgrep");
      waitpid(pid, nullptr, 0);
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  StopOthers(others);
}

}  // namespace

BENCHMARK(QueryJob)->Unit(benchmark::kMillisecond);
BENCHMARK(PgrepGroups)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  return qx::bench::RunAll(
      argc, argv, "QueryInformationJobObject of a job of three processes among 2,000 others, against pgrep -g.");
}
