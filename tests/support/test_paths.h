// Where the build put the programs and where the sources are. Only test_paths.cpp is compiled with
// the two folders, so that no other test's compile line names the checkout (ccache finds a clone's
// work in another folder).
#pragma once
#include <string>

namespace qx::test {

// build/bin (or the sanitizer tree's bin), without a trailing slash.
const std::string& BinDir();
// The checkout, without a trailing slash.
const std::string& SourceDir();

// build/bin/qxdev, the developer tool.
inline std::string QxdevPath() { return BinDir() + "/qxdev"; }

}  // namespace qx::test
