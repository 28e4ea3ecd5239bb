// Shell link files with arguments and an icon.
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "WinUtil.h"

namespace WinUtil {

namespace {

// The path without its last component; a drive root ("C:\") as it is.
std::wstring ShortcutFolder(const std::wstring& path) {
  if (path.size() <= 3) return path;
  wchar_t buffer[MAX_PATH] = {};
  path.copy(buffer, MAX_PATH - 1);
  PathRemoveFileSpecW(buffer);
  return buffer;
}

bool EnsureFolder(const std::wstring& folder) {
  if (PathFileExistsW(folder.c_str())) return true;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return PathFileExistsW(folder.c_str()) != 0;
}

}  // namespace

bool CreateShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath, const std::wstring& arguments,
                    const std::wstring& description, const std::wstring& iconPath, int iconIndex) {
  const std::wstring folder = ShortcutFolder(shortcutPath);
  if (!EnsureFolder(folder)) return false;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  link->SetPath(targetPath.c_str());
  link->SetWorkingDirectory(folder.c_str());
  link->SetArguments(arguments.c_str());
  link->SetDescription(description.c_str());
  link->SetIconLocation(iconPath.c_str(), iconIndex);
  IPersistFile* persist = nullptr;
  bool saved = false;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    saved = SUCCEEDED(persist->Save(shortcutPath.c_str(), TRUE));
    persist->Release();
  }
  link->Release();
  return saved;
}

}  // namespace WinUtil
