// Microsoft C runtime formatting: %s and %c take the format's own width, %S and %C the other
// (converted through the ANSI code page), %hs narrow, %ls and %ws wide; sizes hh, h, l, ll, I32,
// I64, I, and the 64-bit z, t, j; %p is 16 upper-case digits, %#p adds 0X unless null. A NaN
// prints "nan", "-nan(ind)" for the default NaN of an invalid operation, "nan(snan)" for a
// signalling one (upper case for %E, %F, %G, %A). A trailing %, an unknown conversion, %n and
// positional arguments (%1$d) are refused.
// Implemented in crt and kernel32.
#pragma once
#include <cstdarg>
#include <cstddef>
#include "minwindef.h"

// Linux: the layer's formatter; the count without terminator, -1 for a rejected format.
int _vscwprintf(const wchar_t* format, va_list argptr);
int _vscprintf(const char* format, va_list argptr);
int _scwprintf(const wchar_t* format, ...);
int _scprintf(const char* format, ...);
// Linux: the layer's formatter; -1 and buffer[0] = 0 when it does not fit, the format is refused or
// an argument is null; never ends the process.
int vswprintf_s(wchar_t* buffer, size_t numberOfElements, const wchar_t* format, va_list argptr);
int vsprintf_s(char* buffer, size_t numberOfElements, const char* format, va_list argptr);
int swprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...);
int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...);
// Linux: the layer's formatter; -1 when cut, the output then unterminated; a text that fills count
// exactly is not terminated either; a null buffer with count 0 answers the length.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list argptr);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int _snprintf(char* buffer, size_t count, const char* format, ...);

template <size_t N>
int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = vswprintf_s(buffer, N, format, ap);
  va_end(ap);
  return r;
}
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = vsprintf_s(buffer, N, format, ap);
  va_end(ap);
  return r;
}
template <size_t N>
int vswprintf_s(wchar_t (&buffer)[N], const wchar_t* format, va_list argptr) {
  return vswprintf_s(buffer, N, format, argptr);
}
template <size_t N>
int vsprintf_s(char (&buffer)[N], const char* format, va_list argptr) {
  return vsprintf_s(buffer, N, format, argptr);
}

// Streams over the layer's file handles (fopencookie(3)), so quotas and fault rules reach fread
// and fwrite. Modes as the Microsoft runtime reads them ("r", "w+b", "a", ", ccs=UTF-16LE"...);
// "t" is taken as "b". A new file opened for writing with ccs=UTF-16LE (or UNICODE) gets FF FE,
// with ccs=UTF-8 EF BB BF. Streams that can write are unbuffered, so a failing write is seen at
// once. Errors come back as errno values, as _dosmaperr gives them.
#include <cstdio>
// Linux: as _wfsopen with _SH_SECURE (a reader shares reading, a writer shares nothing).
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode);
// Linux: a stream over CreateFileW with the sharing flag (_SH_DENYNO...); null and errno on failure.
FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag);
// Linux: _wfopen_s of the name and mode read in the ANSI code page.
errno_t fopen_s(FILE** pFile, const char* filename, const char* mode);
