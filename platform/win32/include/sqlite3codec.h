// The page-codec entry point of an encrypting SQLite build, which the product's SQLite wrapper
// calls when it is given a key.
// Implemented in deps.
#pragma once
#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

// Linux: Debian's SQLite has no page codec; answers SQLITE_ERROR, so a keyed open fails.
int sqlite3_key(sqlite3* db, const void* pKey, int nKey);

#ifdef __cplusplus
}
#endif
