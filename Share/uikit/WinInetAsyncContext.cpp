#include "uikit/WinInetAsyncContext.h"

#include <cstdlib>
#include <cstring>

WinInetAsyncContext::WinInetAsyncContext() {
  created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  complete = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  readBlock = static_cast<uint8_t*>(std::calloc(1, sizeof(INTERNET_BUFFERSW) + kBufferSize));
  if (!readBlock) return;
  record = reinterpret_cast<INTERNET_BUFFERSW*>(readBlock);
  record->dwStructSize = sizeof(INTERNET_BUFFERSW);
  record->lpvBuffer = readBlock + sizeof(INTERNET_BUFFERSW);
  record->dwBufferLength = kBufferSize;
}

WinInetAsyncContext::~WinInetAsyncContext() {
  Close();
  std::string().swap(data);
}

void WinInetAsyncContext::Close() {
  if (HINTERNET open = request.exchange(nullptr)) InternetCloseHandle(open);
  std::free(readBlock);
  readBlock = nullptr;
  record = nullptr;
  for (HANDLE* event : {&created, &complete, &closing}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}
