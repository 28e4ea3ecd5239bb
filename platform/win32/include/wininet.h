// Internet connection state and asynchronous URL downloads.
// Implemented in wininet.
#pragma once
#include "minwindef.h"

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_RAS_INSTALLED 0x10
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// Linux: the machine's network.online: TRUE with INTERNET_CONNECTION_LAN, or FALSE with
// INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

typedef LPVOID HINTERNET;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000
#define INTERNET_FLAG_ASYNC 0x10000000
#define INTERNET_FLAG_NEED_FILE 0x00000010

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_CONNECT_RETRIES 3
#define INTERNET_OPTION_CONNECT_BACKOFF 4
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6

#define INTERNET_STATUS_HANDLE_CREATED 60
#define INTERNET_STATUS_HANDLE_CLOSING 70
#define INTERNET_STATUS_REQUEST_COMPLETE 100

#define IRF_ASYNC 0x00000001
#define IRF_SYNC 0x00000004
#define IRF_USE_CONTEXT 0x00000008
#define IRF_NO_WAIT 0x00000008

typedef struct {
  DWORD_PTR dwResult;
  DWORD dwError;
} INTERNET_ASYNC_RESULT, *LPINTERNET_ASYNC_RESULT;

typedef struct _INTERNET_BUFFERSW {
  DWORD dwStructSize;
  struct _INTERNET_BUFFERSW* Next;
  LPCWSTR lpcszHeader;
  DWORD dwHeadersLength;
  DWORD dwHeadersTotal;
  LPVOID lpvBuffer;
  DWORD dwBufferLength;
  DWORD dwBufferTotal;
  DWORD dwOffsetLow;
  DWORD dwOffsetHigh;
} INTERNET_BUFFERSW, *LPINTERNET_BUFFERSW;

typedef void(CALLBACK* INTERNET_STATUS_CALLBACK)(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                                 LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
#define INTERNET_INVALID_STATUS_CALLBACK ((INTERNET_STATUS_CALLBACK)(-1L))

// Linux: a session record (agent, time-outs, status callback); INTERNET_OPEN_TYPE_PROXY and a proxy
// name are reported and ignored (no proxy is ever used).
HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                        DWORD dwFlags);
// Linux: the five time-out and retry options (a 4-byte value each) of a session, taken by its later
// requests: the connect time-out is libcurl's, the receive time-out a stall limit on the body
// (whole seconds), the send time-out, retries and back-off are kept and never used (one connect per
// request). Other options fail with ERROR_INVALID_PARAMETER, an unknown handle with
// ERROR_INVALID_HANDLE.
BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
// Linux: the callback that later requests of the session raise; answers the previous one,
// INTERNET_INVALID_STATUS_CALLBACK for an unknown handle.
INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfnInternetCallback);
// Linux: a GET over libcurl on a worker thread of its own, verifying the peer against the system's
// roots and the machine's trust/, without a proxy. http and https only, else
// ERROR_INTERNET_UNRECOGNIZED_SCHEME. Asynchronous session: NULL with ERROR_IO_PENDING; the worker
// raises HANDLE_CREATED (the handle), then REQUEST_COMPLETE once the reply starts (dwError
// ERROR_INTERNET_TIMEOUT, _NAME_NOT_RESOLVED, _CANNOT_CONNECT or _SECURITY_CHANNEL_ERROR when it
// cannot). Otherwise the call waits and answers the handle or fails with that error. Any status's
// body is the body.
HINTERNET InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                           DWORD dwFlags, DWORD_PTR dwContext);
// Linux: bytes already received come at once (dwBufferLength set), TRUE with 0 at the end of the
// body. With IRF_ASYNC on an asynchronous session and nothing received yet: ERROR_IO_PENDING, and
// the worker fills the record and raises REQUEST_COMPLETE (dwResult FALSE with dwError on failure).
// Reads of a request that failed, or whose transfer broke off, fail with its error.
BOOL InternetReadFileExW(HINTERNET hFile, LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext);
// Linux: a request's transfer is aborted (a pending read is dropped, its record never touched
// again) and its worker raises HANDLE_CLOSING last; ERROR_INVALID_HANDLE for an unknown handle.
BOOL InternetCloseHandle(HINTERNET hInternet);
