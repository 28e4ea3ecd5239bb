// The image copy's progress routine of the boot stick's build.
#pragma once
#include <windows.h>

// CopyFileExW's routine: a finished chunk sets the run's copy percent; a requested stop cancels
// the copy. lpData is the build's UDiskBuildRun.
DWORD CALLBACK ImageCopyProgressRoutine(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred,
                                        LARGE_INTEGER StreamSize, LARGE_INTEGER StreamBytesTransferred,
                                        DWORD dwStreamNumber, DWORD dwCallbackReason, HANDLE hSourceFile,
                                        HANDLE hDestinationFile, LPVOID lpData);
