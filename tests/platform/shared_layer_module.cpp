// A project-built module for shared_layer_test: Windows calls made from inside a loaded module.
#include <windows.h>

extern "C" {

BOOL ModuleSetEvent(HANDLE event) { return SetEvent(event); }

DWORD ModuleWait(HANDLE object) { return WaitForSingleObject(object, 0); }

HANDLE ModuleCreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

void ModuleSetLastError(DWORD error) { SetLastError(error); }

DWORD ModuleGetLastError() { return GetLastError(); }

ULONGLONG ModuleTickCount() { return GetTickCount64(); }

// The SetLastError this module's calls reach.
void* ModuleSetLastErrorAddress() { return reinterpret_cast<void*>(&SetLastError); }

}  // extern "C"
