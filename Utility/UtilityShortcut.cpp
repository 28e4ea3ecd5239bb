// Shell link files for the start-up code's desktop and start-menu shortcuts.
#include <objidl.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

#include "Utility.h"

namespace Utility {

namespace {

constexpr wchar_t kSuffix[] = L".lnk";

std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerW(text.data());
  return text;
}

// A name already ending in ".lnk" (any case) is written in small letters; any other keeps its
// case and gets the suffix.
std::wstring LinkFileName(const std::wstring& linkName) {
  std::wstring lower = Lower(linkName);
  const size_t n = std::char_traits<wchar_t>::length(kSuffix);
  if (lower.size() >= n && lower.compare(lower.size() - n, n, kSuffix) == 0) return lower;
  return linkName + kSuffix;
}

bool SaveLink(const std::wstring& target, const std::wstring& description, const std::wstring& file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  link->SetPath(target.c_str());
  link->SetDescription(description.c_str());
  IPersistFile* persist = nullptr;
  bool saved = false;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    saved = SUCCEEDED(persist->Save(file.c_str(), TRUE));
    persist->Release();
  }
  link->Release();
  return saved;
}

}  // namespace

bool CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& linkName,
                    const std::wstring& description) {
  if (target.empty() || folder.empty() || linkName.empty() || !PathIsDirectoryW(folder.c_str())) return false;
  const std::wstring file = folder + (folder.back() == L'\\' ? L"" : L"\\") + LinkFileName(linkName);
  // A thread already in the multithreaded apartment gets a negative answer here and no link.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return false;
  bool saved = SaveLink(target, description, file);
  CoUninitialize();
  return saved;
}

}  // namespace Utility
