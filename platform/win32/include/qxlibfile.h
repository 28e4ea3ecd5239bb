// For dependencies that open files by name themselves (spdlog): the name under which such a
// library reaches a Windows path of the machine.
#pragma once
#include <string>

namespace qx {

// Linux: the host path the machine's path resolver gives; empty when it refuses the path.
std::string LibraryFileName(const std::wstring& windowsPath);

}  // namespace qx
