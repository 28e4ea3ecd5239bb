#include "uikit/LoadFile.h"

#include <cwctype>
#include <memory>

#include "CurlHttp/CurlHttpBase.h"
#include "StringConvert.h"
#include "uikit/WinInetAsyncContext.h"

namespace {

const wchar_t kFilePrefix[] = L"file:///";
constexpr size_t kFilePrefixLength = 8;

bool IsFileUrl(const std::wstring& url) {
  if (url.size() < kFilePrefixLength) return false;
  for (size_t i = 0; i < kFilePrefixLength; ++i) {
    if (std::towlower(url[i]) != static_cast<std::wint_t>(kFilePrefix[i])) return false;
  }
  return true;
}

// Tries the open with fewer flags while the session refuses them outright.
HINTERNET OpenUrl(HINTERNET root, const std::wstring& url, WinInetAsyncContext* context) {
  const DWORD tries[] = {INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NEED_FILE,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, INTERNET_FLAG_RELOAD};
  for (DWORD flags : tries) {
    HINTERNET request = InternetOpenUrlW(root, url.c_str(), nullptr, 0, flags, reinterpret_cast<DWORD_PTR>(context));
    if (request || GetLastError() == ERROR_IO_PENDING) return request;
  }
  SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  return nullptr;
}

void SetDwordOption(HINTERNET root, DWORD option, int value) {
  DWORD v = static_cast<DWORD>(value);
  InternetSetOptionW(root, option, &v, sizeof v);
}

}  // namespace

bool CLoadFile::Run() {
  for (int attempt = 0; attempt < retries && !stop_.load(); ++attempt) {
    if (LoadOnce()) return true;
  }
  return false;
}

bool CLoadFile::Stop() {
  stop_.store(true);
  return true;
}

bool CLoadFile::LoadOnce() {
  bool ok = false;
  if (IsFileUrl(url)) {
    // The prefix goes whatever its case: FILE:///C:/a.png is the file C:/a.png.
    ok = holder->LoadFromFile(url.substr(kFilePrefixLength).c_str());
    if (ok) holder->AddState(1);
  } else {
    ok = LoadByCurl() || LoadByWinInet();
  }
  if (ok && !stop_.load() && IsWindow(host))
    PostMessageW(host, WM_ASYNC_IMAGE_LOADED, 0, reinterpret_cast<LPARAM>(owner));
  return ok;
}

bool CLoadFile::LoadByCurl() {
  if (url.empty()) return false;
  // An empty CA file is the process-wide CA setting: the peer is always verified.
  CCurlHttpQuery query(StrW2Utf8(url), "", connectTimeoutMs, receiveTimeoutMs, false);
  if (!query.request()) return false;
  if (!holder->LoadFromMemory(query.getData(), query.getDataSize())) return false;
  if (stop_.load()) return false;
  holder->AddState(1);
  return true;
}

bool CLoadFile::WaitStep(HANDLE event) {
  for (;;) {
    if (WaitForSingleObject(event, 100) == WAIT_OBJECT_0) {
      ResetEvent(event);
      return true;
    }
    if (stop_.load()) return false;
  }
}

bool CLoadFile::LoadByWinInet() {
  // A stop during the libcurl transfer must not start a second download.
  if (url.empty() || stop_.load()) return false;
  HINTERNET root = InternetOpenW(L"Microsoft Internet Explorer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                 INTERNET_FLAG_ASYNC);
  if (!root) return false;
  SetDwordOption(root, INTERNET_OPTION_CONNECT_TIMEOUT, connectTimeoutMs);
  SetDwordOption(root, INTERNET_OPTION_SEND_TIMEOUT, sendTimeoutMs);
  SetDwordOption(root, INTERNET_OPTION_RECEIVE_TIMEOUT, receiveTimeoutMs);
  SetDwordOption(root, INTERNET_OPTION_CONNECT_BACKOFF, 0);
  SetDwordOption(root, INTERNET_OPTION_CONNECT_RETRIES, 0);
  InternetSetStatusCallbackW(root, OnInternetStatus);
  auto context = std::make_unique<WinInetAsyncContext>();
  HINTERNET request = OpenUrl(root, url, context.get());
  if (!request && GetLastError() != ERROR_IO_PENDING) {
    InternetSetStatusCallbackW(root, nullptr);
    InternetCloseHandle(root);
    return false;
  }
  if (request)
    context->request = request;
  else
    WaitForSingleObject(context->created, INFINITE);
  bool reading = WaitStep(context->complete);
  while (reading && !stop_.load()) {
    // The whole data area every time: else after a one-byte read the rest would come one byte
    // per read.
    context->ResetRecord();
    if (!InternetReadFileExW(context->request, context->record, IRF_ASYNC,
                             reinterpret_cast<DWORD_PTR>(context.get()))) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      if (error != ERROR_IO_PENDING) {
        context->data.clear();
        break;
      }
      if (!WaitStep(context->complete)) break;
      if (context->completeError.load()) {
        context->data.clear();
        break;
      }
    }
    if (context->record->dwBufferLength == 0) break;
    context->data.append(static_cast<const char*>(context->record->lpvBuffer), context->record->dwBufferLength);
  }
  if (HINTERNET open = context->request.exchange(nullptr)) {
    InternetCloseHandle(open);
    WaitForSingleObject(context->closing, INFINITE);
  }
  InternetSetStatusCallbackW(root, nullptr);
  InternetCloseHandle(root);
  if (stop_.load() || context->data.empty()) return false;
  if (!holder->LoadFromMemory(context->data.data(), context->data.size())) return false;
  holder->AddState(1);
  return true;
}

void CALLBACK CLoadFile::OnInternetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  auto* record = reinterpret_cast<WinInetAsyncContext*>(context);
  auto* result = static_cast<INTERNET_ASYNC_RESULT*>(information);
  if (!record) return;
  if (status == INTERNET_STATUS_HANDLE_CREATED) {
    record->request = reinterpret_cast<HINTERNET>(result->dwResult);
    SetEvent(record->created);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    SetEvent(record->closing);
  } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    record->completeError = result ? result->dwError : 0;
    SetEvent(record->complete);
  }
}
