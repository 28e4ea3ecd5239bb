// Code signatures of program files.
// Implemented in wintrust.
#pragma once
#include "minwindef.h"
#include "winerror.h"

// WinVerifyTrust's answers.
#define TRUST_E_PROVIDER_UNKNOWN ((HRESULT)0x800B0001L)
#define TRUST_E_SUBJECT_FORM_UNKNOWN ((HRESULT)0x800B0003L)
#define TRUST_E_NOSIGNATURE ((HRESULT)0x800B0100L)
#define CERT_E_EXPIRED ((HRESULT)0x800B0101L)
#define CERT_E_UNTRUSTEDROOT ((HRESULT)0x800B0109L)
#define CERT_E_WRONG_USAGE ((HRESULT)0x800B0110L)
#define TRUST_E_BAD_DIGEST ((HRESULT)0x80096010L)

#define WTD_UI_ALL 1
#define WTD_UI_NONE 2
#define WTD_UI_NOBAD 3
#define WTD_UI_NOGOOD 4

#define WTD_REVOKE_NONE 0x00000000
#define WTD_REVOKE_WHOLECHAIN 0x00000001

#define WTD_CHOICE_FILE 1

#define WTD_STATEACTION_IGNORE 0x00000000
#define WTD_STATEACTION_VERIFY 0x00000001
#define WTD_STATEACTION_CLOSE 0x00000002

typedef struct WINTRUST_FILE_INFO_ {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;
  HANDLE hFile;
  GUID* pgKnownSubject;
} WINTRUST_FILE_INFO, *PWINTRUST_FILE_INFO;

typedef struct _WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  union {
    WINTRUST_FILE_INFO* pFile;
    void* pOther;  // the catalogue, blob, signer and certificate choices: not supported here
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
} WINTRUST_DATA, *PWINTRUST_DATA;

// Linux: OpenSSL over the file's trailer: the program's bytes, then a DER CMS SignedData detached
// over them, its length (8 bytes, little-endian) and "QXSIGN01". The signer's chain must end in a
// root of the machine's trust/ folder (certificates the signature carries may fill the middle),
// every certificate be valid at the machine clock's time, and every one that limits its extended
// key usage allow code signing. Answers 0; TRUST_E_NOSIGNATURE without a readable signature,
// TRUST_E_BAD_DIGEST when it does not match the bytes, CERT_E_UNTRUSTEDROOT, CERT_E_EXPIRED,
// CERT_E_WRONG_USAGE; HRESULT_FROM_WIN32 of the open's error (ERROR_FILE_NOT_FOUND...) when the
// file cannot be read. Only WINTRUST_ACTION_GENERIC_VERIFY_V2 (else TRUST_E_PROVIDER_UNKNOWN) and
// WTD_CHOICE_FILE by path (else TRUST_E_SUBJECT_FORM_UNKNOWN); the UI is never shown, no state is
// kept (WTD_STATEACTION_CLOSE answers 0) and revocation is not checked.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData);
