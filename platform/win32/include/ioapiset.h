// Device control and the cancellation of a thread's synchronous I/O.
// Implemented in kernel32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

// Linux: the layer's disk, volume and partition handles answer the disk, volume and storage
// control codes from their images and disks.json; other handles give ERROR_INVALID_FUNCTION.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
// Linux: wakes the thread's open that hangs under a hang_on_open disk rule (it fails with ERROR_OPERATION_ABORTED);
// ERROR_NOT_FOUND when the thread has no such open.
BOOL CancelSynchronousIo(HANDLE hThread);
