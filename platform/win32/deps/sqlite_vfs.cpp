// SQLite over the machine's drives: a VFS, registered as the default before main, that reads
// every database name as a Windows path and hands the resolved Linux path to SQLite's unix VFS.
// The journal and WAL names SQLite derives from that path land beside the database.
#include <sqlite3.h>
#include <sqlite3codec.h>

#include <cstring>
#include <string>

#include "qx/clock.h"
#include "qx/files.h"
#include "qx/utf8.h"

extern "C" int sqlite3_key(sqlite3*, const void*, int) { return SQLITE_ERROR; }

namespace {

sqlite3_vfs g_vfs;
sqlite3_vfs* g_unix = nullptr;

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  return g_unix->xOpen(g_unix, name, file, flags, outFlags);
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_unix->xDelete(g_unix, name, syncDir); }

int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return g_unix->xAccess(g_unix, name, flags, result);
}

// The one place a name given to sqlite3_open arrives: a Windows path, resolved in the machine.
// A refused path (outside the drives, a UNC name, a missing folder) fails the open.
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  qx::files::Target target;
  if (qx::files::Resolve(qx::utf8::Decode(name), &target) != 0) return SQLITE_CANTOPEN;
  if (target.isLink && target.target.st_mode == 0) return SQLITE_CANTOPEN;  // a link to nowhere
  // Below the program folder a database and the journals SQLite writes beside it are the machine's.
  if (qx::files::MakeOwn(&target, qx::files::Keep::kData) != 0) return SQLITE_CANTOPEN;
  const std::string& host = target.host;
  if (host.size() + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, host.c_str(), host.size() + 1);
  return SQLITE_OK;
}

// SQLite's "now" and its busy waits follow the process clock like every other time of the layer.
constexpr int64_t kUnixEpochFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
constexpr int64_t kUnixEpochJulianMs = 210866760000000;     // 1970-01-01 as a Julian day, in ms

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* julianMs) {
  *julianMs = (qx::clock::NowFileTime() - kUnixEpochFileTime) / 10000 + kUnixEpochJulianMs;
  return SQLITE_OK;
}

int CurrentTime(sqlite3_vfs* vfs, double* julianDay) {
  sqlite3_int64 ms;
  CurrentTimeInt64(vfs, &ms);
  *julianDay = static_cast<double>(ms) / 86400000.0;
  return SQLITE_OK;
}

int SleepMicroseconds(sqlite3_vfs*, int microseconds) {
  qx::clock::SleepMs(static_cast<uint32_t>((microseconds + 999) / 1000));
  return microseconds;
}

const bool kRegistered = [] {
  g_unix = sqlite3_vfs_find("unix");
  if (!g_unix) return false;
  g_vfs = *g_unix;
  g_vfs.pNext = nullptr;
  g_vfs.zName = "qx-windows";
  g_vfs.pAppData = nullptr;
  g_vfs.xOpen = Open;
  g_vfs.xDelete = Delete;
  g_vfs.xAccess = Access;
  g_vfs.xFullPathname = FullPathname;
  g_vfs.xCurrentTime = CurrentTime;
  g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  g_vfs.xSleep = SleepMicroseconds;
  return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}();

}  // namespace
