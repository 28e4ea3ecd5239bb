// Small system helpers of the shared library (namespace WinUtil).
#pragma once
#include <windows.h>

#include <string>

namespace WinUtil {

// A shell link file at shortcutPath to the target, working in the shortcut's own folder (made
// when missing), with arguments, description and icon; true when the file was saved. COM must be
// initialised on the calling thread.
bool CreateShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath, const std::wstring& arguments,
                    const std::wstring& description, const std::wstring& iconPath, int iconIndex);

}  // namespace WinUtil
