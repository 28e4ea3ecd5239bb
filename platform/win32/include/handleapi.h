// Kernel object handles.
// Implemented in kernel32 and core.
#pragma once
#include "minwindef.h"

// Linux: drops the layer's handle-table entry; the object lives while other references hold it.
BOOL CloseHandle(HANDLE hObject);

// Linux: a new table entry for the same object (the target process must be the caller's).
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
// Linux: records the flags on the handle's object; only standard handles ever reach a child.
BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
