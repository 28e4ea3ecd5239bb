// Host files of the machine folder, written whole: a reader sees the old file or the new one.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace qx::hostfile {

// Writes `data` to `path` through a temporary of a unique name in the same folder ("<name>.XXXXXX"):
// data, fsync, rename over `path`, fsync of the folder. The file gets `mode` whatever the umask.
// false with a message naming the step that failed; the old file is then as it was and no
// temporary is left (a failed folder sync leaves the new file, not yet known to be on the disk).
bool WriteAtomic(const std::string& path, std::string_view data, mode_t mode, std::string* error);

// The whole file; false when it cannot be opened or a read fails (`out` is then unchanged).
bool Read(const std::string& path, std::string* out);
// A small host text (a /sys or /proc value) without the blanks and line end around it; empty
// when it cannot be read.
std::string ReadTrimmed(const std::string& path);

}  // namespace qx::hostfile
