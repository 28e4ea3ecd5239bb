// The record of one asynchronous WinINet download: the request handle, the events its status
// callback signals, the collected body and the read record with its 4096-byte data area.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <string>

class WinInetAsyncContext {
 public:
  static constexpr int kBufferSize = 4096;

  WinInetAsyncContext();
  ~WinInetAsyncContext();
  WinInetAsyncContext(const WinInetAsyncContext&) = delete;
  WinInetAsyncContext& operator=(const WinInetAsyncContext&) = delete;

  // Closes the request if still open, frees the read block and closes the events.
  void Close();
  // The record asks for the whole data area again.
  void ResetRecord() { record->dwBufferLength = static_cast<DWORD>(bufferSize); }

  std::atomic<HINTERNET> request{nullptr};
  HANDLE created = nullptr;   // manual reset
  HANDLE complete = nullptr;  // manual reset
  HANDLE closing = nullptr;   // manual reset
  // dwError of the last REQUEST_COMPLETE: a read that completed with an error failed.
  std::atomic<DWORD> completeError{0};
  std::string data;
  uint8_t* readBlock = nullptr;
  int bufferSize = kBufferSize;
  INTERNET_BUFFERSW* record = nullptr;
};
