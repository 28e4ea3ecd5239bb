// The registry. The process is 64-bit: keys open in the native view unless KEY_WOW64_32KEY asks
// for the 32-bit one. String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) passes as wchar_t arrays
// whose byte counts are 2 per wchar_t element, as on Windows; the store keeps UTF-16LE, so a count
// it reports is never smaller than the buffer the text needs.
// Implemented in advapi32.
#pragma once
#include "minwindef.h"
#include "minwinbase.h"
#include "winnt.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef REGSAM* PREGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)((LONG)0x80000005))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ 0x20019
#define KEY_EXECUTE 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_ANY 0x0000FFFF

// Linux: a handle to a key of registry.db; missing key 2, bad handle 6, a deleted key 1018;
// with user.elevated false a write right under HKLM or another user's hive gives 5.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Linux: as RegOpenKeyExW, making the key and its missing parents in one transaction; names of
// more than 255 characters give 87; the disposition is REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
// Linux: drops the handle; a predefined root answers 0.
LSTATUS RegCloseKey(HKEY hKey);
// Linux: reads a value of registry.db; a null lpData asks the size; a short buffer gives 234 with
// the size; strings come back as stored (with or without their terminator). Sizes count UTF-16
// bytes: a string fills at most *lpcbData / 2 wchar_t elements.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
// Linux: as RegQueryValueExW with a type restriction (another type 1630); REG_EXPAND_SZ comes
// expanded over the machine's environment and reported as REG_SZ; strings come terminated.
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData);
// Linux: writes a value in one transaction; needs KEY_SET_VALUE. A string's cbData counts UTF-16
// bytes (2 a character, not sizeof(wchar_t)): cbData / 2 elements are read, up to the terminator
// (two NULs for REG_MULTI_SZ), and stored as UTF-16LE.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// Linux: removes a value; missing 2.
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Linux: removes a key that has no sub-keys (one with sub-keys gives 5).
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Linux: removes the sub-key with everything below it; a null sub-key empties hKey, which stays.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
// Linux: sub-key names sorted without case; a short name buffer 234; past the end 259.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// Linux: values in the order they were made; past the end 259.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
