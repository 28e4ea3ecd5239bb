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

// A folder of the machine's with this attribute took the place of a deleted build folder: the build
// folder's entries stay hidden below it.
inline constexpr char kOpaqueAttribute[] = "user.qx.opaque";
bool IsOpaque(const std::string& folder);

struct Target;
// A rename within a drive's folder where either name is below the program folder: the machine's
// entry moves, a build's entry copied out first (a folder whole). It takes the place of a deletion
// record in one step, and a folder put in place of a deleted build folder keeps that one's entries
// hidden; the build's entry of the old name stays hidden, and a folder leaving the program folder
// takes no deletion records along. `respelled`: the host name of a new spelling of the same name.
// 0 or the host's error (ERROR_NOT_SAME_DEVICE: the caller copies).
uint32_t MoveOwn(Target* src, Target* dst, const std::string& respelled);
// CreateDirectoryW's folder: in place of a deleted build folder made beside with its mark and put
// there in one step. 0 or the host's error (ERROR_ALREADY_EXISTS for a name taken).
uint32_t MakeFolder(Target* t);

}  // namespace qx::files
