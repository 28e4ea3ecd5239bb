// The layer's view of a module handle, for the calls that read a module's resources.
#pragma once
#include <windows.h>

#include <string>

namespace qx::modules {

// The folded base name of a built-in system module ("WININET"); empty for other handles.
std::wstring Name(HMODULE module);

}  // namespace qx::modules
