// Job objects over process groups: a layer child leads its own group, so a job is the set of
// groups its processes and their descendants run in, found again in /proc at each look.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qx/files.h"
#include "qx/fixme.h"
#include "qx/handles.h"

namespace {

struct ProcEntry {
  pid_t ppid = 0;
  pid_t pgid = 0;
  bool live = false;               // neither a zombie nor dead
  unsigned long long started = 0;  // clock ticks after boot: a pid used again starts later
};

// Every process's parent and group, from /proc/<pid>/stat.
std::map<pid_t, ProcEntry> ReadProcesses() {
  std::map<pid_t, ProcEntry> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = fopen(path, "re");
    if (!f) continue;
    char line[512];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = 0;
    const char* close = strrchr(line, ')');  // the name may hold blanks and parentheses
    char state = 0;
    int ppid = 0, pgid = 0;
    unsigned long long started = 0;
    if (!close || sscanf(close + 2, "%c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                         &state, &ppid, &pgid, &started) != 4)
      continue;
    out[static_cast<pid_t>(atoi(e->d_name))] = ProcEntry{ppid, pgid, state != 'Z' && state != 'X', started};
  }
  closedir(d);
  return out;
}

class Job : public qx::handles::Object {
 public:
  // The live members after taking in the groups of members' descendants.
  std::vector<pid_t> Members() {
    std::lock_guard<std::mutex> lock(mutex_);
    return MembersLocked();
  }

  DWORD Assign(pid_t pid) {
    pid_t group = getpgid(pid);
    if (group < 0) return ERROR_ACCESS_DENIED;
    if (group == getpgrp()) {  // the caller's own group would take the caller down with it
      qx::Fixme("AssignProcessToJobObject", "process %d shares the caller's group", static_cast<int>(pid));
      return ERROR_ACCESS_DENIED;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    groups_.insert(group);
    return 0;
  }

  void SetLimits(const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    limits_ = limits;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return limits_;
  }

  void OnLastHandleClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(limits_.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) return;
    // A member may start another group between the look and the kill: look again until none is left.
    std::set<pid_t> live;
    for (int round = 0; round < 20 && !MembersLocked(&live).empty(); ++round)
      for (pid_t g : live) killpg(g, SIGKILL);
  }

 private:
  // mutex_ held.
  std::vector<pid_t> MembersLocked(std::set<pid_t>* liveGroups = nullptr) {
    auto all = ReadProcesses();
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [pid, e] : all) {
        if (!e.live || groups_.count(e.pgid) || e.pgid == getpgrp()) continue;
        // A spawned child leaves its parent's group after its fork, perhaps once the parent is gone.
        if (auto was = seen_.find(pid); was != seen_.end() && was->second == e.started) {
          grew = groups_.insert(e.pgid).second || grew;
          continue;
        }
        for (pid_t up = e.ppid; up > 1;) {
          auto parent = all.find(up);
          if (parent == all.end()) break;
          if (groups_.count(parent->second.pgid)) {
            grew = groups_.insert(e.pgid).second || grew;
            break;
          }
          up = parent->second.ppid;
        }
      }
    }
    std::vector<pid_t> members;
    seen_.clear();
    for (const auto& [pid, e] : all)
      if (e.live && groups_.count(e.pgid)) {
        members.push_back(pid);
        seen_[pid] = e.started;
        if (liveGroups) liveGroups->insert(e.pgid);
      }
    return members;
  }

  std::mutex mutex_;
  std::set<pid_t> groups_;                         // mutex_
  std::map<pid_t, unsigned long long> seen_;       // mutex_; the members at the last look
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits_{};  // mutex_
};

// Named jobs of this process by folded name.
std::mutex g_namesMutex;
std::map<std::wstring, std::weak_ptr<Job>> g_names;  // g_namesMutex

std::shared_ptr<Job> JobOf(HANDLE h) { return qx::handles::Get<Job>(h); }

BOOL Fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

DWORD ProcessIdList(Job& job, void* out, DWORD size, DWORD* written) {
  constexpr DWORD kHead = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  if (size < kHead) return ERROR_BAD_LENGTH;
  std::vector<pid_t> members = job.Members();
  DWORD room = (size - kHead) / sizeof(ULONG_PTR);
  DWORD listed = std::min<DWORD>(room, static_cast<DWORD>(members.size()));
  auto* list = static_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(out);
  list->NumberOfAssignedProcesses = static_cast<DWORD>(members.size());
  list->NumberOfProcessIdsInList = listed;
  for (DWORD i = 0; i < listed; ++i) list->ProcessIdList[i] = static_cast<ULONG_PTR>(members[i]);
  *written = kHead + listed * static_cast<DWORD>(sizeof(ULONG_PTR));
  return listed < members.size() ? ERROR_MORE_DATA : 0;
}

}  // namespace

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_SUCCESS);
    return qx::handles::Insert(std::make_shared<Job>());
  }
  std::lock_guard<std::mutex> lock(g_namesMutex);
  std::weak_ptr<Job>& slot = g_names[qx::files::Fold(lpName)];
  if (auto existing = slot.lock()) {
    HANDLE h = qx::handles::Insert(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return h;
  }
  auto job = std::make_shared<Job>();
  slot = job;
  SetLastError(ERROR_SUCCESS);
  return qx::handles::Insert(job);
}

BOOL SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass, LPVOID lpJobObjectInformation,
                             DWORD cbJobObjectInformationLength) {
  auto job = JobOf(hJob);
  if (!job) return Fail(ERROR_INVALID_HANDLE);
  if (JobObjectInformationClass != JobObjectExtendedLimitInformation) {
    qx::Fixme("SetInformationJobObject", "class %d not kept", static_cast<int>(JobObjectInformationClass));
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!lpJobObjectInformation || cbJobObjectInformationLength != sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION))
    return Fail(ERROR_BAD_LENGTH);
  auto limits = *static_cast<const JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(lpJobObjectInformation);
  if (DWORD rest = limits.BasicLimitInformation.LimitFlags & ~DWORD{JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE})
    qx::Fixme("SetInformationJobObject", "limit flags 0x%08x ignored", rest);
  job->SetLimits(limits);
  return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess) {
  auto job = JobOf(hJob);
  if (!job) return Fail(ERROR_INVALID_HANDLE);
  DWORD pid = GetProcessId(hProcess);
  if (!pid) return Fail(ERROR_INVALID_HANDLE);
  DWORD code = 0;
  if (!GetExitCodeProcess(hProcess, &code) && hProcess != GetCurrentProcess()) return FALSE;
  if (hProcess != GetCurrentProcess() && code != STILL_ACTIVE) return Fail(ERROR_ACCESS_DENIED);
  if (DWORD e = job->Assign(static_cast<pid_t>(pid))) return Fail(e);
  return TRUE;
}

BOOL QueryInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass, LPVOID lpJobObjectInformation,
                               DWORD cbJobObjectInformationLength, LPDWORD lpReturnLength) {
  auto job = JobOf(hJob);
  if (!job) return Fail(ERROR_INVALID_HANDLE);
  if (!lpJobObjectInformation) return Fail(ERROR_INVALID_PARAMETER);
  DWORD written = 0, e = 0;
  if (JobObjectInformationClass == JobObjectBasicProcessIdList) {
    e = ProcessIdList(*job, lpJobObjectInformation, cbJobObjectInformationLength, &written);
  } else if (JobObjectInformationClass == JobObjectExtendedLimitInformation) {
    written = sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION);
    if (cbJobObjectInformationLength < written) return Fail(ERROR_BAD_LENGTH);
    auto limits = job->Limits();
    memcpy(lpJobObjectInformation, &limits, written);
  } else {
    qx::Fixme("QueryInformationJobObject", "class %d not answered", static_cast<int>(JobObjectInformationClass));
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (lpReturnLength) *lpReturnLength = written;
  if (e) return Fail(e);
  return TRUE;
}
