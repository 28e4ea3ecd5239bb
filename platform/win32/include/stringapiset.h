// Code-page conversion.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Linux: our UTF-8 codec for 65001, iconv "CP<n>" for the other pages, with the bytes Windows
// maps and iconv lacks (1252: 81 8D 8F 90 9D as U+0081...U+009D; 932: 80 as U+0080, A0 FD FE FF
// as U+F8F0-U+F8F3); counts are wchar_t units.
// Undecodable bytes become U+FFFD, or fail with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS; MB_COMPOSITE splits the accented letters of the named pages, and
// MB_USEGLYPHCHARS shows the OEM pages' control bytes as pictures. An unknown page fails with
// ERROR_INVALID_PARAMETER whatever the flags; flags a known page does not take (65001: any but
// MB_ERR_INVALID_CHARS) with ERROR_INVALID_FLAGS; a null or overlapping buffer with
// ERROR_INVALID_PARAMETER; a destination too small is filled, then fails with
// ERROR_INSUFFICIENT_BUFFER. Every negative length reads up to the terminator.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
// Linux: our UTF-8 codec for 65001, iconv "CP<n>" for the other pages (and the bytes above), a
// character at a time; iconv's own best fits only (932's U+00A5), none under
// WC_NO_BEST_FIT_CHARS. A missing character becomes the default character, one or two bytes
// ("\xA3\xBF" on 936).
// WC_COMPOSITECHECK joins base and mark when the page holds the result, else keeps both, drops
// the mark (WC_DISCARDNS) or writes one default character (WC_DEFAULTCHAR). 65001 takes only
// WC_ERR_INVALID_CHARS (a surrogate then fails with ERROR_NO_UNICODE_TRANSLATION), and a default
// character or used-default flag only from Windows 10 1709 (build 16299) on, else
// ERROR_INVALID_PARAMETER; *lpUsedDefaultChar is FALSE from the start of every call. Other
// failures as MultiByteToWideChar's.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);
