// Special and known folders of the machine, folder trees, COM task memory.
#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>

#include "qx/environment.h"
#include "qx/files.h"
#include "qx/fixme.h"
#include "textout.h"

using qx::text::Fail;

namespace {

std::wstring Env(const wchar_t* name) { return qx::environment::Get(name).value_or(L""); }

// The folder's path from the machine's environment; empty for an unknown folder.
std::wstring FolderPath(int csidl, const KNOWNFOLDERID* id) {
  std::wstring profile = Env(L"USERPROFILE");
  auto is = [&](const KNOWNFOLDERID& known, int c) {
    return id ? std::memcmp(id, &known, sizeof(GUID)) == 0 : csidl == c;
  };
  if (is(FOLDERID_Documents, CSIDL_PERSONAL)) return profile + L"\\Documents";
  if (is(FOLDERID_Videos, CSIDL_MYVIDEO)) return profile + L"\\Videos";
  if (is(FOLDERID_Desktop, CSIDL_DESKTOPDIRECTORY)) return profile + L"\\Desktop";
  if (!id && csidl == CSIDL_DESKTOP) return profile + L"\\Desktop";  // the shell's root, as a file path
  if (is(FOLDERID_Downloads, -1)) return profile + L"\\Downloads";
  if (is(FOLDERID_CommonPrograms, CSIDL_COMMON_PROGRAMS))
    return Env(L"ProgramData") + L"\\Microsoft\\Windows\\Start Menu\\Programs";
  if (is(FOLDERID_PublicDesktop, CSIDL_COMMON_DESKTOPDIRECTORY)) return Env(L"PUBLIC") + L"\\Desktop";
  if (is(FOLDERID_RoamingAppData, CSIDL_APPDATA)) return Env(L"APPDATA");
  if (is(FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA)) return Env(L"LOCALAPPDATA");
  if (is(FOLDERID_ProgramData, CSIDL_COMMON_APPDATA)) return Env(L"ProgramData");
  if (!id && csidl == CSIDL_WINDOWS) return qx::environment::WindowsDirectory();
  if (!id && csidl == CSIDL_SYSTEM) return qx::environment::SystemDirectory();
  if (!id && csidl == CSIDL_PROGRAM_FILES) return Env(L"ProgramFiles");
  if (id) return L"";
  std::wstring roaming = Env(L"APPDATA") + L"\\Microsoft\\Windows\\";
  switch (csidl) {
    case CSIDL_PROGRAMS:
      return roaming + L"Start Menu\\Programs";
    case CSIDL_FAVORITES:
      return profile + L"\\Favorites";
    case CSIDL_STARTUP:
      return roaming + L"Start Menu\\Programs\\Startup";
    case CSIDL_RECENT:
      return roaming + L"Recent";
    case CSIDL_MYMUSIC:
      return profile + L"\\Music";
    case CSIDL_FONTS:
      return qx::environment::WindowsDirectory() + L"\\Fonts";
    case CSIDL_MYPICTURES:
      return profile + L"\\Pictures";
    case CSIDL_PROFILE:
      return profile;
    default:
      return L"";
  }
}

wchar_t* TaskMemText(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath) {
  if (hToken) qx::Fixme("SHGetKnownFolderPath", "token ignored: the current user's folder answered");
  if (DWORD rest = dwFlags & ~static_cast<DWORD>(KF_FLAG_CREATE))
    qx::Fixme("SHGetKnownFolderPath", "flags 0x%08x ignored", rest);
  if (!ppszPath) return E_INVALIDARG;
  *ppszPath = nullptr;
  std::wstring path = FolderPath(0, &rfid);
  if (path.empty()) return E_INVALIDARG;
  if (dwFlags & KF_FLAG_CREATE) SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  *ppszPath = TaskMemText(path);
  return *ppszPath ? S_OK : E_OUTOFMEMORY;
}

HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
  (void)hwnd;  // owner of dialogs this call never shows
  if (hToken) qx::Fixme("SHGetFolderPathW", "token ignored: the current user's folder answered");
  if (dwFlags != SHGFP_TYPE_CURRENT)
    qx::Fixme("SHGetFolderPathW", "flags %u ignored: the current path answered", static_cast<unsigned>(dwFlags));
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = 0;
  std::wstring path = FolderPath(csidl & ~CSIDL_FLAG_MASK, nullptr);
  if (path.empty()) return E_INVALIDARG;
  if (path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  if (csidl & CSIDL_FLAG_CREATE) SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  std::wmemcpy(pszPath, path.c_str(), path.size() + 1);
  return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate) {
  return SHGetFolderPathW(hwndOwner, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT,
                          lpszPath) == S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl) {
  (void)hwnd;
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  std::wstring path = FolderPath(csidl, nullptr);
  if (path.empty()) return E_INVALIDARG;
  // One item holding the path's characters, then the terminating empty item.
  size_t bytes = (path.size() + 1) * sizeof(wchar_t);
  size_t cb = sizeof(USHORT) + bytes;
  auto* list = static_cast<BYTE*>(CoTaskMemAlloc(cb + sizeof(USHORT)));
  if (!list) return E_OUTOFMEMORY;
  USHORT size = static_cast<USHORT>(cb), end = 0;
  std::memcpy(list, &size, sizeof size);
  std::memcpy(list + sizeof(USHORT), path.c_str(), bytes);
  std::memcpy(list + cb, &end, sizeof end);
  *ppidl = reinterpret_cast<PIDLIST_ABSOLUTE>(list);
  return S_OK;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  if (!pidl || !pszPath) return FALSE;
  const auto* bytes = reinterpret_cast<const BYTE*>(pidl);
  USHORT cb;
  std::memcpy(&cb, bytes, sizeof cb);
  size_t chars = cb > sizeof(USHORT) ? (cb - sizeof(USHORT)) / sizeof(wchar_t) : 0;
  if (chars == 0 || chars > MAX_PATH) {
    pszPath[0] = 0;
    return FALSE;
  }
  std::memcpy(pszPath, bytes + sizeof(USHORT), chars * sizeof(wchar_t));
  pszPath[chars - 1] = 0;
  return TRUE;
}

int SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa) {
  (void)hwnd;  // owner of dialogs this call never shows
  if (psa) qx::Fixme("SHCreateDirectoryExW", "security attributes ignored");
  if (!pszPath) return ERROR_BAD_PATHNAME;
  std::wstring in = pszPath;
  bool full = (in.size() >= 3 && std::iswalpha(in[0]) && in[1] == L':' && (in[2] == L'\\' || in[2] == L'/')) ||
              (in.size() >= 2 && (in[0] == L'\\' || in[0] == L'/') && (in[1] == L'\\' || in[1] == L'/'));
  if (!full) return ERROR_BAD_PATHNAME;
  qx::files::Target t;
  if (uint32_t e = qx::files::Resolve(in, &t)) {
    if (e != ERROR_PATH_NOT_FOUND) return static_cast<int>(e);
  } else if (t.exists) {
    return S_ISDIR(t.target.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  }
  // Make each missing folder from the top down.
  std::wstring path = t.full.empty() ? in : t.full;
  if (path.compare(0, 4, L"\\\\?\\") != 0)
    if (qx::files::FullPath(in, &path) != 0) return ERROR_BAD_PATHNAME;
  size_t start = path.compare(0, 4, L"\\\\?\\") == 0 ? 7 : 3;
  for (size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\') continue;
    std::wstring prefix = path.substr(0, i);
    if (prefix.size() <= start) continue;
    qx::files::Target step;
    if (uint32_t e = qx::files::Resolve(prefix, &step)) return static_cast<int>(e);
    if (step.exists) {
      if (!S_ISDIR(step.target.st_mode)) return ERROR_FILE_EXISTS;
      continue;
    }
    if (!CreateDirectoryW(prefix.c_str(), nullptr)) return static_cast<int>(GetLastError());
  }
  SetLastError(0);
  return ERROR_SUCCESS;
}
