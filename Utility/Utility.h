// System helpers: programs started as the console user and waited for inside a job, shell moves,
// copies and deletions, shortcuts, and a file locked down to Administrators.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Utility {

// ---- Processes, shell operations and shortcuts ----

// Starts a ready command line as the console user, with the user's linked (elevated) token when
// asked; the process handle (the caller closes it) or null.
HANDLE CreateProcessAsActiveUser(const std::wstring& commandLine, bool hideWindow, bool useLinkedToken,
                                 DWORD creationFlags);
// Waits in slices for the process and all it starts; after each full slice keepWaiting decides.
// Takes the process handle. True when all ended, false when keepWaiting gave up (everything still
// running is ended), the handle was null or no job could be made.
bool WaitProcessInJob(HANDLE process, uint32_t sliceMs, const std::function<bool()>& keepWaiting);
// Appends the job's process ids; whether it has processes (also when more than fit in the list).
bool JobHasProcesses(HANDLE job, std::vector<uint32_t>& ids);
// Waits without limit for the process and all it starts; takes the process handle.
void WaitJobEmpty(HANDLE process);

// Paths of at most 258 characters; a longer one gives false with ERROR_FILENAME_EXCED_RANGE and
// nothing done.
bool ShellMove(const wchar_t* source, const wchar_t* destination);
bool ShellMove(const std::wstring& source, const std::wstring& destination);
bool ShellCopy(const wchar_t* source, const wchar_t* destination);
bool ShellCopy(const std::wstring& source, const std::wstring& destination);
// A file, a folder with its contents, or a pattern, deleted for good; 0 on success.
int DeletePath(const std::wstring& path);
// Moves, renaming on a collision when asked; the shell's result (ERROR_FILENAME_EXCED_RANGE for a
// path over 258 characters). The destination receives the text the move was given.
int ShellMoveRename(const std::wstring& source, std::wstring& destination, bool renameOnCollision);
// Replaces the file's DACL by one entry granting Administrators read, write and delete.
bool SetFileOnlyAdminSecurity(const std::wstring& path);

// ---- end of processes, shell operations and shortcuts ----

}  // namespace Utility
