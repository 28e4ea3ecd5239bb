// Microsoft C runtime bounded string copies.
// Implemented in crt.
#pragma once
#include <cerrno>
#include <cstddef>
#include "minwindef.h"

// Linux: bounded copy of at most count characters; a copy that does not fit gives ERANGE and
// dest[0] = 0, except with count _TRUNCATE, which copies what fits and answers STRUNCATE.
errno_t wcsncpy_s(wchar_t* dest, size_t destsz, const wchar_t* src, size_t count);
errno_t strncpy_s(char* dest, size_t destsz, const char* src, size_t count);
// Linux: bounded copy of the whole text; a text that does not fit gives ERANGE and dest[0] = 0.
errno_t wcscpy_s(wchar_t* dest, size_t destsz, const wchar_t* src);
errno_t strcpy_s(char* dest, size_t destsz, const char* src);

template <size_t N>
errno_t wcsncpy_s(wchar_t (&dest)[N], const wchar_t* src, size_t count) {
  return wcsncpy_s(dest, N, src, count);
}
template <size_t N>
errno_t strncpy_s(char (&dest)[N], const char* src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
template <size_t N>
errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) {
  return wcscpy_s(dest, N, src);
}
template <size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src) {
  return strcpy_s(dest, N, src);
}
