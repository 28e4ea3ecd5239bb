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
// Linux: ends the named pipe's pending connect, reads and writes of that OVERLAPPED (all for
// null) with ERROR_OPERATION_ABORTED; ERROR_NOT_FOUND when none is pending.
BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
// Linux: a named pipe's request as its completion left it; pending: ERROR_IO_INCOMPLETE, or with
// bWait a wait on its event (without an event: ERROR_INVALID_PARAMETER).
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
