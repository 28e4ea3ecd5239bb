// CryptoAPI text codings.
// Implemented in crypt32.
#pragma once
#include "minwindef.h"

#define CRYPT_STRING_BASE64 0x00000001
#define CRYPT_STRING_NOCRLF 0x40000000

// Linux: standard Base64 with padding, in lines of 64 characters each ended by "\r\n" unless
// CRYPT_STRING_NOCRLF is given. A null pszString answers the size with the NUL; a short *pcchString
// ERROR_MORE_DATA; else the text, NUL-terminated, and its length without the NUL. Another format:
// reported as unsupported, ERROR_INVALID_PARAMETER.
BOOL CryptBinaryToStringA(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPSTR pszString, DWORD* pcchString);
// Linux: as CryptBinaryToStringA, in wide characters.
BOOL CryptBinaryToStringW(const BYTE* pbBinary, DWORD cbBinary, DWORD dwFlags, LPWSTR pszString, DWORD* pcchString);
// Linux: Base64 text (cchString 0: up to its NUL) to bytes; blanks, tabs and line ends are skipped,
// padding is optional; another character, or a length no Base64 text has, ERROR_INVALID_DATA. A
// null pbBinary answers the size; a short *pcbBinary ERROR_MORE_DATA with the size. *pdwSkip 0,
// *pdwFlags CRYPT_STRING_BASE64. Another format: reported as unsupported, ERROR_INVALID_PARAMETER.
BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary, DWORD* pcbBinary,
                          DWORD* pdwSkip, DWORD* pdwFlags);
// Linux: as CryptStringToBinaryA, in wide characters.
BOOL CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary, DWORD* pcbBinary,
                          DWORD* pdwSkip, DWORD* pdwFlags);
