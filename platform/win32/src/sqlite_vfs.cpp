// SQLite over the machine's drives: a VFS, registered as the default before main, that reads
// every database name as a Windows path and hands the resolved Linux path to SQLite's unix VFS.
// The journal and WAL names SQLite derives from that path land beside the database.
#include <sqlite3.h>
#include <sqlite3codec.h>

#include <cstring>
#include <string>

#include "sqlite_vfs.h"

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
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  std::string resolved;
  if (qx::sqlite::ResolveDatabasePath(name, &resolved) != 0) return SQLITE_CANTOPEN;
  if (resolved.size() + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return SQLITE_OK;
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
  return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}();

}  // namespace
