// minizip with ANSI names (kept apart: it needs the code-page converter).
#include "iowin32.h"

namespace {

voidpf ZCALLBACK OpenA(voidpf, const void* filename, int mode) {
  DWORD access, share, disposition;
  qx::minizip::OpenArguments(mode, &access, &share, &disposition);
  HANDLE h =
      CreateFileA(static_cast<LPCSTR>(filename), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return qx::minizip::StreamOf(h);
}

}  // namespace

void fill_win32_filefunc64A(zlib_filefunc64_def* pzlib_filefunc_def) {
  qx::minizip::FillCommon(pzlib_filefunc_def);
  pzlib_filefunc_def->zopen64_file = OpenA;
}
