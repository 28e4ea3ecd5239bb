// Microsoft C runtime: file status by wide path (sys/stat.h of that runtime, which cannot take
// that name here without hiding the host's).
// Implemented in crt.
#pragma once
#include "minwindef.h"

typedef unsigned int _dev_t;
typedef unsigned short _ino_t;

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// The host's <sys/stat.h> makes st_atime and friends macros; the fields keep their names here.
#pragma push_macro("st_atime")
#pragma push_macro("st_mtime")
#pragma push_macro("st_ctime")
#undef st_atime
#undef st_mtime
#undef st_ctime
struct _stat64 {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  __int64 st_size;
  __time64_t st_atime;
  __time64_t st_mtime;
  __time64_t st_ctime;
};
#pragma pop_macro("st_atime")
#pragma pop_macro("st_mtime")
#pragma pop_macro("st_ctime")

// Linux: GetFileAttributesExW of the path: drive number in st_dev, Microsoft mode bits (read,
// write unless READONLY, execute for folders and .exe .com .bat .cmd), size and times in seconds;
// -1 with ENOENT.
int _wstat64(const wchar_t* path, struct _stat64* buffer);
