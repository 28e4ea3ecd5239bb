// minizip over the layer's files.
#include "iowin32.h"

namespace qx::minizip {
namespace {

struct Stream {
  HANDLE handle;
  DWORD error = 0;
};

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  DWORD done = 0;
  if (!ReadFile(s->handle, buf, static_cast<DWORD>(size), &done, nullptr)) s->error = GetLastError();
  return done;
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  DWORD done = 0;
  if (!WriteFile(s->handle, buf, static_cast<DWORD>(size), &done, nullptr)) s->error = GetLastError();
  return done;
}

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(s->handle, zero, &position, FILE_CURRENT)) {
    s->error = GetLastError();
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(position.QuadPart);
}

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Stream*>(stream);
  DWORD method = origin == ZLIB_FILEFUNC_SEEK_CUR   ? FILE_CURRENT
                 : origin == ZLIB_FILEFUNC_SEEK_END ? FILE_END
                                                    : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(s->handle, distance, nullptr, method)) {
    s->error = GetLastError();
    return -1;
  }
  return 0;
}

int ZCALLBACK Close(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  BOOL ok = CloseHandle(s->handle);
  delete s;
  return ok ? 0 : -1;
}

int ZCALLBACK Error(voidpf, voidpf stream) { return static_cast<int>(static_cast<Stream*>(stream)->error); }

voidpf ZCALLBACK OpenW(voidpf, const void* filename, int mode) {
  DWORD access, share, disposition;
  OpenArguments(mode, &access, &share, &disposition);
  HANDLE h =
      CreateFileW(static_cast<LPCWSTR>(filename), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return StreamOf(h);
}

}  // namespace

voidpf StreamOf(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : new Stream{h}; }

void OpenArguments(int mode, DWORD* access, DWORD* share, DWORD* disposition) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    *access = GENERIC_READ;
    *share = FILE_SHARE_READ;
    *disposition = OPEN_EXISTING;
  } else {
    *access = GENERIC_READ | GENERIC_WRITE;
    *share = 0;
    *disposition = (mode & ZLIB_FILEFUNC_MODE_EXISTING) ? OPEN_EXISTING : CREATE_ALWAYS;
  }
}

void FillCommon(zlib_filefunc64_def* def) {
  def->zread_file = Read;
  def->zwrite_file = Write;
  def->ztell64_file = Tell;
  def->zseek64_file = Seek;
  def->zclose_file = Close;
  def->zerror_file = Error;
  def->opaque = nullptr;
}

}  // namespace qx::minizip

void fill_win32_filefunc64W(zlib_filefunc64_def* pzlib_filefunc_def) {
  qx::minizip::FillCommon(pzlib_filefunc_def);
  pzlib_filefunc_def->zopen64_file = qx::minizip::OpenW;
}
