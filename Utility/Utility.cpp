// Processes started as the console user and waited for inside a job; shell operations; a file
// locked down to Administrators.
#include "Utility.h"

#include <aclapi.h>
#include <shellapi.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <memory>
#include <optional>
#include <vector>

#include "FileUtility.h"
#include "QXLog.h"

namespace Utility {
namespace {

// The shell takes each path in a buffer of 260 characters ending in two zeros.
constexpr size_t kMaxShellPath = 258;
constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
constexpr DWORD kJobPollMs = 100;
constexpr DWORD kJobEmptyPollMs = 200;

// Closes a handle at the end of its scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h = nullptr) : h_(h) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* put() {
    reset();
    return &h_;
  }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    if (block_) DestroyEnvironmentBlock(block_);
  }
  LPVOID* put() { return &block_; }
  LPVOID get() const { return block_; }

 private:
  LPVOID block_ = nullptr;
};

// The process handle of a started program; null on failure. The thread handle is closed.
HANDLE Started(BOOL ok, const PROCESS_INFORMATION& pi) {
  if (!ok) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// Starts with the user's linked token; nullopt when a step before the start failed.
std::optional<HANDLE> StartLinked(HANDLE userToken, std::wstring line, DWORD flags, STARTUPINFOW* si) {
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(userToken, TokenLinkedToken, &linked, sizeof linked, &size)) return std::nullopt;
  ScopedHandle token(linked.LinkedToken);
  ScopedEnvironment environment;
  if (!CreateEnvironmentBlock(environment.put(), token.get(), FALSE)) return std::nullopt;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessAsUserW(token.get(), nullptr, line.data(), nullptr, nullptr, FALSE, flags, environment.get(),
                                 nullptr, si, &pi);
  return Started(ok, pi);
}

// A job whose last close ends what is left in it; null when none can be made.
HANDLE NewKillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Whether something is left to wait for: the job's processes, or only the process itself when it
// could not be put into the job.
bool StillRunning(HANDLE job, HANDLE process, bool assigned) {
  if (!assigned) return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  std::vector<uint32_t> ids;
  return JobHasProcesses(job, ids);
}

// False when a slice of sliceMs ran out with something still running.
bool WaitSlice(HANDLE job, HANDLE process, bool assigned, uint32_t sliceMs) {
  for (uint32_t remaining = sliceMs; remaining != 0;) {
    if (!StillRunning(job, process, assigned)) return true;
    Sleep(kJobPollMs);
    remaining = remaining > kJobPollMs ? remaining - kJobPollMs : 0;
  }
  return false;
}

// Copies a path with the second terminating zero; false for one the shell's buffer cannot hold.
bool ShellPath(const wchar_t* path, std::wstring* out) {
  std::wstring text = path ? path : L"";
  if (text.size() > kMaxShellPath) return false;
  *out = text + L'\0';
  return true;
}

int ShellOperation(UINT func, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags) {
  SHFILEOPSTRUCTW op{};
  op.wFunc = func;
  op.pFrom = from.c_str();  // the string's own terminator is the second zero
  op.pTo = to.empty() ? nullptr : to.c_str();
  op.fFlags = flags;
  return SHFileOperationW(&op);
}

// Move or copy; a path over the limit is refused before the shell sees a cut one.
int MoveOrCopy(UINT func, const wchar_t* source, const wchar_t* destination, FILEOP_FLAGS flags) {
  std::wstring from, to;
  if (!ShellPath(source, &from) || !ShellPath(destination, &to)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return ShellOperation(func, from, to, flags);
}

}  // namespace

HANDLE CreateProcessAsActiveUser(const std::wstring& commandLine, bool hideWindow, bool useLinkedToken,
                                 DWORD creationFlags) {
  RevertFsRedirectionGuard redirection;
  DWORD session = WTSGetActiveConsoleSessionId();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (hideWindow) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  DWORD flags = creationFlags | NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT;
  ScopedHandle userToken;
  if (WTSQueryUserToken(session, userToken.put()) && useLinkedToken) {
    // A failed start with the linked token is final; an earlier failure falls back.
    if (auto started = StartLinked(userToken.get(), commandLine, flags, &si)) return *started;
  }
  std::wstring line = commandLine;
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessAsUserW(nullptr, nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
  return Started(ok, pi);
}

bool JobHasProcesses(HANDLE job, std::vector<uint32_t>& ids) {
  alignas(JOBOBJECT_BASIC_PROCESS_ID_LIST) BYTE buffer[144] = {};
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer);
  // More processes than the list holds still means the job is not empty.
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, sizeof buffer, nullptr) &&
      GetLastError() != ERROR_MORE_DATA)
    return false;
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
    ids.push_back(static_cast<uint32_t>(list->ProcessIdList[i]));
  return list->NumberOfAssignedProcesses != 0;
}

bool WaitProcessInJob(HANDLE process, uint32_t sliceMs, const std::function<bool()>& keepWaiting) {
  if (!process) return false;
  ScopedHandle owned(process);
  HANDLE job = NewKillOnCloseJob();
  if (!job) return false;
  bool assigned = AssignProcessToJobObject(job, process) != FALSE;
  bool ended = false;
  while (!(ended = WaitSlice(job, process, assigned, sliceMs)) && keepWaiting && keepWaiting()) {
  }
  owned.reset();
  CloseHandle(job);  // ends whatever is left
  return ended;
}

void WaitJobEmpty(HANDLE process) {
  if (!process) return;
  ScopedHandle owned(process);
  HANDLE job = NewKillOnCloseJob();
  if (!job) return;
  bool assigned = AssignProcessToJobObject(job, process) != FALSE;
  while (StillRunning(job, process, assigned)) Sleep(kJobEmptyPollMs);
  CloseHandle(job);
}

bool ShellMove(const wchar_t* source, const wchar_t* destination) {
  return MoveOrCopy(FO_MOVE, source, destination, kNoUi) == 0;
}
bool ShellMove(const std::wstring& source, const std::wstring& destination) {
  return ShellMove(source.c_str(), destination.c_str());
}
bool ShellCopy(const wchar_t* source, const wchar_t* destination) {
  return MoveOrCopy(FO_COPY, source, destination, kNoUi) == 0;
}
bool ShellCopy(const std::wstring& source, const std::wstring& destination) {
  return ShellCopy(source.c_str(), destination.c_str());
}
int ShellCopyResult(const std::wstring& source, const std::wstring& destination) {
  return MoveOrCopy(FO_COPY, source.c_str(), destination.c_str(), kNoUi);
}

int DeletePath(const std::wstring& path) { return ShellOperation(FO_DELETE, path + L'\0', L"", kNoUi); }

int ShellMoveRename(const std::wstring& source, std::wstring& destination, bool renameOnCollision) {
  return MoveOrCopy(FO_MOVE, source.c_str(), destination.c_str(),
                    static_cast<FILEOP_FLAGS>(renameOnCollision ? kNoUi | FOF_RENAMEONCOLLISION : kNoUi));
}

namespace {

using OwnedSid = std::unique_ptr<void, PVOID (*)(PSID)>;

OwnedSid NtSid(BYTE count, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid)) {
    QXLOG_ERROR("AllocateAndInitializeSid Error {}", GetLastError());
    return OwnedSid(nullptr, FreeSid);
  }
  return OwnedSid(sid, FreeSid);
}

// Replaces the path's DACL by one entry per group with these rights and inheritance.
bool SetGroupsOnlySecurity(const std::wstring& path, const std::vector<PSID>& groups, DWORD rights, DWORD inheritance) {
  std::vector<EXPLICIT_ACCESS_W> entries(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPLICIT_ACCESS_W& entry = entries[i];
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = inheritance;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(groups[i]);
  }
  PACL acl = nullptr;
  if (DWORD e = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl)) {
    SetLastError(e);
    QXLOG_ERROR("SetEntriesInAcl Error {}", GetLastError());
    return false;
  }
  std::unique_ptr<ACL, HLOCAL (*)(HLOCAL)> ownedAcl(acl, LocalFree);
  SECURITY_DESCRIPTOR sd{};
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) {
    QXLOG_ERROR("InitializeSecurityDescriptor Error {}", GetLastError());
    return false;
  }
  if (!SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
    QXLOG_ERROR("SetSecurityDescriptorDacl Error {}", GetLastError());
    return false;
  }
  if (!SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &sd)) {
    QXLOG_ERROR("SetFileSecurity Error {}", GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool SetFileOnlyAdminSecurity(const std::wstring& path) {
  OwnedSid admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  if (!admins) return false;
  return SetGroupsOnlySecurity(path, {admins.get()}, GENERIC_READ | GENERIC_WRITE | DELETE, NO_INHERITANCE);
}

bool SetFolderSystemAdminSecurity(const std::wstring& folder) {
  OwnedSid system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  OwnedSid admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  if (!system || !admins) return false;
  return SetGroupsOnlySecurity(folder, {system.get(), admins.get()}, GENERIC_ALL,
                               OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
}

}  // namespace Utility
