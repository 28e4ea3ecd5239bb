// The disk log: the diagnostic lines of the sector file, the writers and the drive layer, the error
// texts they carry and the text conversions they need. The line and error-text buffers are per
// thread: the drive layer runs on the format worker, the USB list refresh and the environment test
// at once. A returned text lives until the same thread's next call.
#pragma once
#include <windows.h>

#include <cstdarg>

// One line to the debugger output: the UTF-8 printf-style format (Microsoft rules: %S a wide
// text, %lu 32 bits) cut at 4,093 bytes, trailing white space dropped, CR LF appended.
void DiskLogPrintf(const char* format, ...);

// "[0x%08lX] " and the English message of the thread's last error, which is left unchanged.
const char* GetLastErrorText();

// FormatMessageW into a temporary wide buffer of Size characters, then UTF-8 into Buffer (Size
// bytes): the bytes stored with the terminator, or 0 with the failing step's last error.
DWORD ErrorTextUtf8(DWORD Flags, LPCVOID Source, DWORD MessageId, DWORD LanguageId, char* Buffer, DWORD Size,
                    va_list* Arguments);

// A calloc'ed wide copy of a UTF-8 text (the caller frees it); null for null or a failed conversion.
wchar_t* Utf8ToWide(const char* Text);
