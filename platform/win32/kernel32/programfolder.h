// The program folder's two layers: the machine's own folder over the build's (pathresolve.cpp
// finds names in them, programfolder.cpp changes them).
#pragma once
#include <sys/stat.h>

#include <string>

namespace qx::files {

// A deletion record is a link with this text: no Windows name holds a ':', so no link the layer
// follows reads the same.
inline constexpr char kDeletionRecord[] = "qx:deleted";
bool IsDeletionRecord(const std::string& host, const struct stat& st);

// The real host folder of a drive's files; "" for a drive without one.
std::string DriveFolder(wchar_t drive);

struct Target;
// MakeOwn with the data, and below a folder every entry the build holds: a folder about to move.
uint32_t MakeOwnTree(Target* t);

}  // namespace qx::files
