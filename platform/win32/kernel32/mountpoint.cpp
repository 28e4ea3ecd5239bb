// Mount points and DOS devices of the machine's disks: records in disks.json, one atomic rewrite
// per change; no mount(2), loop device or FUSE. Letters of folder-backed volumes (the system
// disk's) are never taken away, redefined or given to another volume.
#include <windows.h>

#include <cwctype>
#include <functional>
#include <string_view>

#include "fileobject.h"
#include "letters.h"
#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "textout.h"

using qx::text::CopyOut;
using qx::text::Fail;

namespace qx::letters {
namespace {

std::optional<uint32_t> Digits(std::string_view s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(std::string(s)));
}

bool StartsWithI(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

Target Of(const qx::disks::Disk& d) {
  Target t;
  t.disk = d.number;
  t.removable = d.removable;
  t.kind = d.kind;
  return t;
}

}  // namespace

std::optional<Target> DeviceTarget(const qx::disks::State& state, const std::string& device) {
  std::string_view rest = device;
  if (StartsWithI(rest, "\\Device\\HarddiskVolume")) {
    auto n = Digits(rest.substr(22));
    if (!n) return std::nullopt;
    for (const auto& d : state.disks)
      for (const auto& v : d.volumes)
        if (v.device == *n) {
          Target t = Of(d);
          t.guid = v.guid;
          t.partition = v.partition;
          return t;
        }
    return std::nullopt;
  }
  if (!StartsWithI(rest, "\\Device\\Harddisk")) return std::nullopt;
  rest = rest.substr(16);
  size_t slash = rest.find('\\');
  if (slash == std::string_view::npos || !StartsWithI(rest.substr(slash), "\\Partition")) return std::nullopt;
  auto disk = Digits(rest.substr(0, slash));
  auto part = Digits(rest.substr(slash + 10));
  const qx::disks::Disk* d = disk ? state.Find(*disk) : nullptr;
  if (!d || !part || !*part) return std::nullopt;
  Target t = Of(*d);
  t.partition = *part;
  for (const auto& v : d->volumes)
    if (v.partition == *part) t.guid = v.guid;
  return t;
}

std::optional<Target> OnDisks(const qx::disks::State& state, char letter) {
  auto m = state.mounts.find(letter);
  if (m != state.mounts.end()) {
    const qx::disks::Disk* d = nullptr;
    const qx::disks::Volume* v = state.FindVolume(m->second, &d);
    if (!v) return std::nullopt;
    Target t = Of(*d);
    t.guid = v->guid;
    t.partition = v->partition;
    return t;
  }
  auto dos = state.dosDevices.find(letter);
  if (dos == state.dosDevices.end()) return std::nullopt;
  return DeviceTarget(state, dos->second);
}

DWORD InUse(const qx::disks::State& state) {
  DWORD mask = 0;
  for (const auto& [letter, drive] : qx::machine::Current()->drives)
    if (letter >= 'A' && letter <= 'Z') mask |= 1u << (letter - 'A');
  for (char c = 'A'; c <= 'Z'; ++c)
    if (OnDisks(state, c)) mask |= 1u << (c - 'A');
  return mask;
}

std::string VolumePathGuid(std::wstring_view path) {
  if (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  std::string text = qx::utf8::Encode(std::wstring(path));
  if (text.size() != 48 || !StartsWithI(text, "\\\\?\\Volume{") || text.back() != '}') return "";
  return text.substr(10);
}

}  // namespace qx::letters

namespace {

using qx::disks::State;

State Disks() {
  State state;
  std::string error;
  qx::disks::Load(qx::machine::Root(), &state, &error);
  return state;
}

// The letter of a mount point "X:\" (the only form the machine knows), else 0.
char MountLetter(LPCWSTR path) {
  if (!path || !std::iswalpha(path[0]) || path[0] > 127 || path[1] != L':' || path[2] != L'\\' || path[3]) return 0;
  return static_cast<char>(std::towupper(path[0]));
}

// A letter whose volume lives in a folder (the system disk's) or that machine.json names.
bool FolderBacked(const State& state, char letter) {
  if (qx::machine::Current()->drives.count(letter)) return true;
  auto m = state.mounts.find(letter);
  if (m == state.mounts.end()) return false;
  const qx::disks::Volume* v = state.FindVolume(m->second);
  return v && !v->folder.empty();
}

uint32_t Change(const std::function<uint32_t(State&)>& change) {
  uint32_t result = 0;
  std::string error;
  bool ok = qx::disks::Update(
      qx::machine::Root(),
      [&](State& s, std::string*) {
        result = change(s);
        return result == 0;
      },
      &error);
  if (result) return result;
  return ok ? 0 : ERROR_IO_DEVICE;
}

std::wstring VolumeName(const std::string& guid) { return L"\\\\?\\Volume" + qx::utf8::Decode(guid) + L"\\"; }

std::wstring Widen(LPCSTR text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.pop_back();
  return out;
}

// Volume names and device paths are ASCII.
BOOL Narrow(const wchar_t* wide, LPSTR out, DWORD size) {
  size_t n = std::wcslen(wide);
  if (size < n + 1) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  for (size_t i = 0; i <= n; ++i) out[i] = static_cast<char>(wide[i]);
  return TRUE;
}

class VolumeSearch : public qx::handles::Object {
 public:
  std::vector<std::wstring> names;
  size_t next = 0;
};

BOOL NextVolume(HANDLE search, LPWSTR name, DWORD size) {
  auto s = qx::handles::Get<VolumeSearch>(search);
  if (!s) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (s->next >= s->names.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  const std::wstring& v = s->names[s->next];
  if (!name || size < v.size() + 1) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  CopyOut(v, name, size);
  ++s->next;
  return TRUE;
}

}  // namespace

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  char letter = MountLetter(lpszVolumeMountPoint);
  if (!letter) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  State state = Disks();
  auto m = state.mounts.find(letter);
  if (m == state.mounts.end() || !state.FindVolume(m->second)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  std::wstring name = VolumeName(state.FindVolume(m->second)->guid);
  if (!lpszVolumeName || cchBufferLength < name.size() + 1) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  CopyOut(name, lpszVolumeName, cchBufferLength);
  return TRUE;
}

BOOL GetVolumeNameForVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPSTR lpszVolumeName, DWORD cchBufferLength) {
  if (!lpszVolumeMountPoint) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  wchar_t wide[64];
  if (!GetVolumeNameForVolumeMountPointW(Widen(lpszVolumeMountPoint).c_str(), wide, 64)) return FALSE;
  if (!lpszVolumeName) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return Narrow(wide, lpszVolumeName, cchBufferLength);
}

BOOL SetVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPCWSTR lpszVolumeName) {
  char letter = MountLetter(lpszVolumeMountPoint);
  std::string guid = lpszVolumeName ? qx::letters::VolumePathGuid(lpszVolumeName) : "";
  if (!letter || guid.empty() || lpszVolumeName[std::wcslen(lpszVolumeName) - 1] != L'\\')
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  uint32_t e = Change([&](State& s) -> uint32_t {
    const qx::disks::Volume* v = s.FindVolume(guid);
    if (!v) return ERROR_INVALID_PARAMETER;
    auto mounted = s.mounts.find(letter);
    if (mounted != s.mounts.end() && qx::disks::SameGuid(mounted->second, v->guid)) return ERROR_DIR_NOT_EMPTY;
    if (FolderBacked(s, letter)) return ERROR_ACCESS_DENIED;
    if (qx::letters::OnDisks(s, letter)) return ERROR_DIR_NOT_EMPTY;
    if (!v->folder.empty()) return ERROR_ACCESS_DENIED;  // the system disk's volumes keep their letters
    std::string known = v->guid;
    for (auto it = s.mounts.begin(); it != s.mounts.end();)
      it = qx::disks::SameGuid(it->second, known) ? s.mounts.erase(it) : std::next(it);
    s.mounts[letter] = known;
    return 0;
  });
  return e ? Fail(e, FALSE) : TRUE;
}

BOOL SetVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPCSTR lpszVolumeName) {
  if (!lpszVolumeMountPoint || !lpszVolumeName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return SetVolumeMountPointW(Widen(lpszVolumeMountPoint).c_str(), Widen(lpszVolumeName).c_str());
}

BOOL DeleteVolumeMountPointW(LPCWSTR lpszVolumeMountPoint) {
  char letter = MountLetter(lpszVolumeMountPoint);
  if (!letter) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  uint32_t e = Change([&](State& s) -> uint32_t {
    if (FolderBacked(s, letter)) return ERROR_ACCESS_DENIED;
    if (!s.mounts.erase(letter)) return ERROR_FILE_NOT_FOUND;
    return 0;
  });
  return e ? Fail(e, FALSE) : TRUE;
}

BOOL DeleteVolumeMountPointA(LPCSTR lpszVolumeMountPoint) {
  if (!lpszVolumeMountPoint) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  return DeleteVolumeMountPointW(Widen(lpszVolumeMountPoint).c_str());
}

BOOL DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath) {
  if (!lpDeviceName || !std::iswalpha(lpDeviceName[0]) || lpDeviceName[0] > 127 || lpDeviceName[1] != L':' ||
      lpDeviceName[2])
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  char letter = static_cast<char>(std::towupper(lpDeviceName[0]));
  if (DWORD rest = dwFlags &
                   ~(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_NO_BROADCAST_SYSTEM | DDD_EXACT_MATCH_ON_REMOVE))
    qx::Fixme("DefineDosDeviceW", "flags 0x%08x ignored", rest);
  bool remove = dwFlags & DDD_REMOVE_DEFINITION;
  std::string target = lpTargetPath ? qx::utf8::Encode(lpTargetPath) : "";
  uint32_t e = Change([&](State& s) -> uint32_t {
    if (FolderBacked(s, letter)) return ERROR_ACCESS_DENIED;
    if (remove) {
      if (s.dosDevices.erase(letter)) return 0;
      // A mounted volume's letter stays: the mount point's deletion takes it away.
      return s.mounts.count(letter) ? 0 : ERROR_FILE_NOT_FOUND;
    }
    if (!(dwFlags & DDD_RAW_TARGET_PATH) || !qx::letters::DeviceTarget(s, target)) return ERROR_INVALID_PARAMETER;
    if (qx::letters::OnDisks(s, letter)) return ERROR_ALREADY_EXISTS;
    s.dosDevices[letter] = target;
    return 0;
  });
  // An unchanged state was not rewritten: Update keeps the file when the change refuses.
  return e ? Fail(e, FALSE) : TRUE;
}

BOOL DefineDosDeviceA(DWORD dwFlags, LPCSTR lpDeviceName, LPCSTR lpTargetPath) {
  if (!lpDeviceName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::wstring target = lpTargetPath ? Widen(lpTargetPath) : L"";
  return DefineDosDeviceW(dwFlags, Widen(lpDeviceName).c_str(), lpTargetPath ? target.c_str() : nullptr);
}

HANDLE FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  auto search = std::make_shared<VolumeSearch>();
  for (const auto& d : Disks().disks)
    for (const auto& v : d.volumes) search->names.push_back(VolumeName(v.guid));
  if (search->names.empty()) return Fail(ERROR_NO_MORE_FILES, INVALID_HANDLE_VALUE);
  HANDLE h = qx::handles::Insert(search);
  if (NextVolume(h, lpszVolumeName, cchBufferLength)) return h;
  DWORD e = GetLastError();
  qx::handles::Remove(h);
  return Fail(e, INVALID_HANDLE_VALUE);
}

BOOL FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  return NextVolume(hFindVolume, lpszVolumeName, cchBufferLength);
}

HANDLE FindFirstVolumeA(LPSTR lpszVolumeName, DWORD cchBufferLength) {
  wchar_t wide[64];
  HANDLE h = FindFirstVolumeW(wide, 64);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (lpszVolumeName && Narrow(wide, lpszVolumeName, cchBufferLength)) return h;
  qx::handles::Remove(h);
  return Fail(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
}

BOOL FindNextVolumeA(HANDLE hFindVolume, LPSTR lpszVolumeName, DWORD cchBufferLength) {
  wchar_t wide[64];
  if (!FindNextVolumeW(hFindVolume, wide, 64)) return FALSE;
  if (!lpszVolumeName) return Fail(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return Narrow(wide, lpszVolumeName, cchBufferLength);
}

BOOL FindVolumeClose(HANDLE hFindVolume) {
  if (!qx::handles::Get<VolumeSearch>(hFindVolume)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  qx::handles::Remove(hFindVolume);
  return TRUE;
}

BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName, LPWCH lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength) {
  std::wstring_view name = lpszVolumeName ? lpszVolumeName : L"";
  std::string guid = qx::letters::VolumePathGuid(name);
  if (guid.empty() || name.back() != L'\\') return Fail(ERROR_INVALID_NAME, FALSE);
  State state = Disks();
  if (!state.FindVolume(guid)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  // A double-NUL list; a volume without a letter has the empty one.
  std::wstring list;
  if (auto letter = state.LetterOf(guid)) list = std::wstring(1, static_cast<wchar_t>(*letter)) + L":\\" + L'\0';
  list.push_back(L'\0');
  if (lpcchReturnLength) *lpcchReturnLength = static_cast<DWORD>(list.size());
  if (!lpszVolumePathNames || cchBufferLength < list.size()) return Fail(ERROR_MORE_DATA, FALSE);
  std::copy(list.begin(), list.end(), lpszVolumePathNames);
  return TRUE;
}

BOOL GetVolumePathNamesForVolumeNameA(LPCSTR lpszVolumeName, LPCH lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength) {
  if (!lpszVolumeName) return Fail(ERROR_INVALID_NAME, FALSE);
  wchar_t wide[8];
  DWORD needed = 0;
  if (!GetVolumePathNamesForVolumeNameW(Widen(lpszVolumeName).c_str(), wide, 8, &needed)) return FALSE;
  // Mount paths are drive roots: ASCII, one character each way.
  if (lpcchReturnLength) *lpcchReturnLength = needed;
  if (!lpszVolumePathNames || cchBufferLength < needed) return Fail(ERROR_MORE_DATA, FALSE);
  for (DWORD i = 0; i < needed; ++i) lpszVolumePathNames[i] = static_cast<char>(wide[i]);
  return TRUE;
}
