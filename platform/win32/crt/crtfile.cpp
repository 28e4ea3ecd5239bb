// The Microsoft C runtime's file calls: streams over the layer's files, status, access, folders,
// path splitting.
#include <errno.h>
#include <stdio.h>
#include <share.h>
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "fileobject.h"
#include "qx/faults.h"
#include "volumefiles.h"

// The host's <sys/stat.h> (through qx/files.h) makes these macros; the runtime's record needs the names.
#undef st_atime
#undef st_mtime
#undef st_ctime

namespace {

using qx::files::FileObject;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      return EINVAL;
  }
}

struct Mode {
  DWORD access = 0;
  DWORD disposition = 0;
  bool append = false;
  const unsigned char* bom = nullptr;
  size_t bomSize = 0;
};

bool ParseMode(std::wstring_view m, Mode* out) {
  static const unsigned char kUtf16[] = {0xFF, 0xFE};
  static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF};
  size_t i = 0;
  while (i < m.size() && m[i] == L' ') ++i;
  if (i == m.size()) return false;
  wchar_t kind = m[i++];
  bool plus = false, translation = false;
  for (; i < m.size() && m[i] != L','; ++i) {
    wchar_t c = m[i];
    if (c == L'+' && !plus) {
      plus = true;
    } else if ((c == L'b' || c == L't') && !translation) {
      translation = true;
    } else if (c == L'x' && kind == L'w') {
      out->disposition = CREATE_NEW;
    } else if (std::wcschr(L" cnNSRTD", c) == nullptr) {
      return false;
    }
  }
  if (i < m.size()) {  // ", ccs=ENCODING"
    std::wstring rest;
    for (++i; i < m.size(); ++i)
      if (m[i] != L' ') rest += static_cast<wchar_t>(std::towupper(m[i]));
    if (rest == L"CCS=UTF-16LE" || rest == L"CCS=UNICODE") {
      out->bom = kUtf16;
      out->bomSize = sizeof kUtf16;
    } else if (rest == L"CCS=UTF-8") {
      out->bom = kUtf8;
      out->bomSize = sizeof kUtf8;
    } else {
      return false;
    }
  }
  DWORD rw = GENERIC_READ | GENERIC_WRITE;
  switch (kind) {
    case L'r':
      out->access = plus ? rw : GENERIC_READ;
      out->disposition = OPEN_EXISTING;
      return true;
    case L'w':
      out->access = plus ? rw : GENERIC_WRITE;
      if (!out->disposition) out->disposition = CREATE_ALWAYS;
      return true;
    case L'a':
      out->access = plus ? rw : GENERIC_WRITE;
      out->disposition = OPEN_ALWAYS;
      out->append = true;
      return true;
    default:
      return false;
  }
}

struct Cookie {
  std::shared_ptr<qx::io::Stream> file;
  bool append = false;
};

ssize_t CookieRead(void* c, char* buf, size_t size) {
  auto* cookie = static_cast<Cookie*>(c);
  uint32_t done = 0;
  uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
  if (uint32_t e = cookie->file->Read(buf, chunk, &done)) {
    SetLastError(e);
    errno = ErrnoOf(e);
    return done ? static_cast<ssize_t>(done) : -1;
  }
  return static_cast<ssize_t>(done);
}

ssize_t CookieWrite(void* c, const char* buf, size_t size) {
  auto* cookie = static_cast<Cookie*>(c);
  if (cookie->append) cookie->file->Seek(0, FILE_END, nullptr);
  size_t total = 0;
  while (total < size) {
    uint32_t done = 0;
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size - total, 1u << 30));
    uint32_t e = cookie->file->Write(buf + total, chunk, &done);
    total += done;
    if (e) {
      SetLastError(e);
      errno = ErrnoOf(e);
      break;  // a short count marks the stream's error
    }
  }
  return static_cast<ssize_t>(total);
}

int CookieSeek(void* c, off64_t* pos, int whence) {
  auto* cookie = static_cast<Cookie*>(c);
  uint32_t method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  int64_t position = 0;
  if (uint32_t e = cookie->file->Seek(*pos, method, &position)) {
    errno = ErrnoOf(e);
    return -1;
  }
  *pos = position;
  return 0;
}

int CookieClose(void* c) {
  delete static_cast<Cookie*>(c);
  return 0;
}

// Either kind of file: on a drive's folder or inside an image-backed volume.
DWORD OpenFile(const wchar_t* filename, const Mode& m, DWORD share, std::shared_ptr<qx::io::Stream>* out) {
  qx::files::Target t;
  DWORD lastError = 0;
  if (DWORD e = qx::files::Resolve(filename, &t)) return e;
  if (!t.volume.empty())
    return qx::volfiles::Open(t, m.access, share, m.disposition, FILE_ATTRIBUTE_NORMAL, out, &lastError);
  std::shared_ptr<FileObject> file;
  DWORD e = qx::files::Open(t, m.access, share, m.disposition, FILE_ATTRIBUTE_NORMAL, &file, &lastError);
  *out = file;
  return e;
}

FILE* OpenStream(const wchar_t* filename, const wchar_t* mode, int shflag) {
  Mode m;
  if (!filename || !mode || !ParseMode(mode, &m)) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD share;
  switch (shflag) {
    case _SH_DENYRW:
      share = 0;
      break;
    case _SH_DENYWR:
      share = FILE_SHARE_READ;
      break;
    case _SH_DENYRD:
      share = FILE_SHARE_WRITE;
      break;
    case _SH_DENYNO:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case _SH_SECURE:
      share = m.access == GENERIC_READ ? FILE_SHARE_READ : 0;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  std::shared_ptr<qx::io::Stream> file;
  if (DWORD e = OpenFile(filename, m, share, &file)) {
    SetLastError(e);
    errno = ErrnoOf(e);
    return nullptr;
  }
  uint64_t size = 0;
  file->Size(&size);
  if (m.bom && (m.access & GENERIC_WRITE) && size == 0) {
    uint32_t done = 0;
    if (uint32_t w = file->Write(m.bom, static_cast<uint32_t>(m.bomSize), &done)) {
      errno = ErrnoOf(w);
      return nullptr;
    }
  }
  bool writes = m.access & GENERIC_WRITE;
  const char* hostMode = (m.access & GENERIC_READ) && writes ? "r+" : writes ? "w" : "r";
  auto* cookie = new Cookie{file, m.append};
  FILE* f = ::fopencookie(cookie, hostMode, {CookieRead, CookieWrite, CookieSeek, CookieClose});
  if (!f) {
    delete cookie;
    errno = ENOMEM;
    return nullptr;
  }
  if (writes)
    ::setvbuf(f, nullptr, _IONBF, 0);  // a refused write shows at the call, not at fclose
  else
    ::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  return f;
}

__time64_t UnixTime(const FILETIME& ft) {
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return ticks ? static_cast<__time64_t>((ticks - 116444736000000000ull) / 10000000ull) : 0;
}

unsigned short ModeOf(const std::wstring& path, bool dir, bool readOnly) {
  unsigned short mode = dir ? (_S_IFDIR | _S_IEXEC) : _S_IFREG;
  mode |= _S_IREAD;
  if (dir || !readOnly) mode |= _S_IWRITE;
  if (!dir) {
    std::wstring ext = qx::files::Fold(path.substr(std::min(path.size(), path.find_last_of(L'.'))));
    if (ext == L".EXE" || ext == L".COM" || ext == L".BAT" || ext == L".CMD") mode |= _S_IEXEC;
  }
  return static_cast<unsigned short>(mode | ((mode & 0700) >> 3) | ((mode & 0700) >> 6));
}

int StatOnVolume(const qx::files::Target& t, struct _stat64* buffer) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (qx::volfiles::Attributes(t, &data) != 0) {
    errno = ENOENT;
    return -1;
  }
  bool dir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  std::memset(buffer, 0, sizeof *buffer);
  buffer->st_mode = ModeOf(t.full, dir, data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  buffer->st_dev = buffer->st_rdev = static_cast<_dev_t>(t.drive ? t.drive - L'A' : 0);
  buffer->st_nlink = 1;
  buffer->st_size = dir ? 0 : static_cast<__int64>(data.nFileSizeLow);
  buffer->st_atime = UnixTime(data.ftLastAccessTime);
  buffer->st_mtime = UnixTime(data.ftLastWriteTime);
  buffer->st_ctime = UnixTime(data.ftCreationTime);
  return 0;
}

}  // namespace

FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag) {
  if (auto e = qx::faults::Hit("_wfsopen")) {
    errno = ErrnoOf(*e);
    return nullptr;
  }
  return OpenStream(filename, mode, shflag);
}

errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode) {
  if (!pFile) return EINVAL;
  *pFile = OpenStream(filename, mode, _SH_SECURE);
  return *pFile ? 0 : errno;
}

int _wstat64(const wchar_t* path, struct _stat64* buffer) {
  if (!path || !buffer) {
    errno = EINVAL;
    return -1;
  }
  qx::files::Target t;
  if (qx::files::Resolve(path, &t) == 0 && !t.volume.empty()) return StatOnVolume(t, buffer);
  if (qx::files::Resolve(path, &t) != 0 || !t.exists || (t.isLink && !t.target.st_mode) ||
      (t.trailingSeparator && !S_ISDIR(t.target.st_mode))) {
    errno = ENOENT;
    return -1;
  }
  std::memset(buffer, 0, sizeof *buffer);
  bool dir = S_ISDIR(t.target.st_mode);
  buffer->st_mode = ModeOf(t.full, dir, !dir && !(t.target.st_mode & S_IWUSR));
  buffer->st_dev = buffer->st_rdev = static_cast<_dev_t>(t.drive - L'A');
  buffer->st_nlink = 1;
  buffer->st_size = dir ? 0 : static_cast<__int64>(t.target.st_size);
  buffer->st_atime = t.target.st_atim.tv_sec;
  buffer->st_mtime = t.target.st_mtim.tv_sec;
  buffer->st_ctime = t.target.st_mtim.tv_sec;
  return 0;
}

int _waccess(const wchar_t* path, int mode) {
  if (!path || (mode & ~6)) {
    errno = EINVAL;
    return -1;
  }
  DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  if ((mode & 2) && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int _wmkdir(const wchar_t* dirname) {
  if (CreateDirectoryW(dirname, nullptr)) return 0;
  errno = ErrnoOf(GetLastError());
  return -1;
}

errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveNumberOfElements, wchar_t* dir,
                      size_t dirNumberOfElements, wchar_t* fname, size_t nameNumberOfElements, wchar_t* ext,
                      size_t extNumberOfElements) {
  struct Part {
    wchar_t* buffer;
    size_t size;
    std::wstring text;
  } parts[] = {{drive, driveNumberOfElements, L""},
               {dir, dirNumberOfElements, L""},
               {fname, nameNumberOfElements, L""},
               {ext, extNumberOfElements, L""}};
  auto clear = [&parts] {
    for (auto& p : parts)
      if (p.buffer && p.size) p.buffer[0] = 0;
  };
  bool badPair = false;
  for (auto& p : parts) badPair = badPair || (!p.buffer != !p.size);
  if (!path || badPair) {
    clear();
    return errno = EINVAL;
  }
  std::wstring s = path;
  if (s.size() >= 2 && s[1] == L':') {
    parts[0].text = s.substr(0, 2);
    s = s.substr(2);
  }
  size_t slash = s.find_last_of(L"\\/");
  if (slash != std::wstring::npos) {
    parts[1].text = s.substr(0, slash + 1);
    s = s.substr(slash + 1);
  }
  size_t dot = s.find_last_of(L'.');
  if (dot != std::wstring::npos) {
    parts[3].text = s.substr(dot);
    s = s.substr(0, dot);
  }
  parts[2].text = s;
  for (auto& p : parts)
    if (p.buffer && p.text.size() + 1 > p.size) {
      clear();
      return errno = ERANGE;
    }
  for (auto& p : parts)
    if (p.buffer) std::wmemcpy(p.buffer, p.text.c_str(), p.text.size() + 1);
  return 0;
}
