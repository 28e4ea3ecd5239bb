// QXSysRenewPE.exe as it runs inside the PE: reads the run configuration the program left in the
// PE image, finds the work folder and the PE folder by their GUID files, checks the image, applies
// its edition into X:\target (the installed Windows is the PE's business, so C:'s system stays as
// it is) and lays out what the first start of the new Windows needs. One line per step; a
// mismatch prints its reason and ends with 1.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "BLLUtil.h"
#include "FileUtility.h"
#include "WinPERunConfig.h"
#include "drive/describe.h"
#include "pe/ApplyTools.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

const wchar_t kWorkFolder[] = L"$$QXReNewSystem$$";
const wchar_t kPeFolder[] = L"$$QXReNewSystemPE$$";
const wchar_t kTarget[] = L"X:\\target";

void Line(const std::wstring& text) {
  std::printf("%s\n", qx::utf8::Encode(text).c_str());
  std::fflush(stdout);
}

int Fail(const std::wstring& reason) {
  Line(L"failed: " + reason);
  return 1;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Copies what `from` holds into `to` (made when missing), folders walked; files of `to` with the
// same name are replaced. `pattern` limits the files of the top folder. The first failure's path.
bool CopyInto(const std::wstring& from, const std::wstring& to, const std::wstring& pattern, std::wstring* failed) {
  if (!IsFolder(to) && !CreateDirectoryW(to.c_str(), nullptr)) return *failed = to, false;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((from + L"\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND || (*failed = from, false);
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring source = from + L"\\" + name, target = to + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = CopyInto(source, target, L"*", failed);
    else if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
      ok = (*failed = source, false);
  } while (ok && FindNextFileW(find, &found));
  FindClose(find);
  return ok;
}

// Each path made on the way to the folder, the drive's root excepted.
bool MakeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    if (!IsFolder(path.substr(0, at)) && !CreateDirectoryW(path.substr(0, at).c_str(), nullptr)) return false;
  return IsFolder(path) || CreateDirectoryW(path.c_str(), nullptr);
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// "W\image\<md5>.<suffix>": a non-empty file whose MD5 is its name.
bool CheckImage(const std::wstring& path, const std::wstring& name, std::wstring* reason) {
  const int64_t size = Utility::GetFileSize(path);
  if (size <= 0) return *reason = L"image " + path + L" missing or empty", false;
  const size_t dot = name.find(L'.');
  const std::wstring expected = Upper(name.substr(0, dot));
  std::string digest;
  if (!Utility::GetFileMD5(path, digest, nullptr)) return *reason = L"image " + path + L" unreadable", false;
  if (qx::utf8::Decode(digest) != expected)
    return *reason = L"image " + path + L" md5 " + qx::utf8::Decode(digest) + L" is not its name", false;
  Line(L"image " + path + L" size=" + std::to_wstring(size) + L" md5=" + qx::utf8::Decode(digest));
  return true;
}

int Run() {
  WinPERunConfig config;
  if (!BLLUtil::ReadRamDiskIdentifier(&config)) return Fail(L"no readable identifier in X:\\Windows\\System32");
  Line(L"identifier " + config.Guid + L" index=" + std::to_wstring(config.ImageIndex) + L" image=" + config.ImagePath);

  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  const std::wstring work = BLLUtil::FindGuidFolder(drives, kWorkFolder, config.Guid);
  if (work.empty()) return Fail(L"no work folder holds guid " + config.Guid);
  Line(L"work folder " + work);
  const std::wstring pe = BLLUtil::FindGuidFolder(drives, kPeFolder, config.Guid);
  if (pe.empty()) return Fail(L"no PE folder holds guid " + config.Guid);
  Line(L"pe folder " + pe);

  // Only a plain name: the configuration must not lead the copy out of the image folder.
  if (config.ImagePath.empty() || config.ImagePath.find_first_of(L"\\/:") != std::wstring::npos)
    return Fail(L"image name \"" + config.ImagePath + L"\" is no file name");
  const std::wstring image = work + L"image\\" + config.ImagePath;
  std::wstring reason;
  if (!CheckImage(image, config.ImagePath, &reason)) return Fail(reason);

  if (!MakeFolders(kTarget)) return Fail(L"cannot make " + std::wstring(kTarget));
  DWORD code = WimlibApplyImage(image.c_str(), config.ImageIndex, kTarget, nullptr);
  if (code != 0)
    return Fail(L"applying index " + std::to_wstring(config.ImageIndex) + L" ended with " + std::to_wstring(code));
  Line(L"applied index " + std::to_wstring(config.ImageIndex) + L" to " + kTarget);

  // Beside config.ini, where the first start looks for the saved profiles.
  const std::wstring data =
      Utility::TrimTrailingSlash(Utility::GetSpecialFolder(CSIDL_COMMON_APPDATA)) + L"\\QXReNewSystem";
  const std::wstring system = std::wstring(1, Utility::GetSystemDriveLetterW()) + L":";
  struct Copy {
    std::wstring from, to, pattern;
  };
  const Copy copies[] = {{work + L"config", data, L"*.ini"},
                         {work + L"wifi_backup", data + L"\\wifi_backup", L"*"},
                         {work + L"driver", system + L"\\Drivers", L"*"},
                         {work + L"upgrades", system + L"\\Upgrades", L"*"}};
  for (const auto& copy : copies) {
    std::wstring failed;
    if (!MakeFolders(copy.to) || !CopyInto(copy.from, copy.to, copy.pattern, &failed))
      return Fail(L"cannot copy " + copy.from + L" to " + copy.to + (failed.empty() ? L"" : L": " + failed));
    Line(L"copied " + copy.from + L" to " + copy.to);
  }

  const std::wstring scripts = system + L"\\Windows\\Setup\\Scripts";
  const std::wstring command =
      L"\"" + Utility::EnsureTrailingSlash(qx::utf8::Decode(qx::machine::Current()->programFolder), L'\\') +
      L"QXReNewSystem.exe\" /success";
  const std::string text = qx::utf8::Encode(L"@echo off\r\nstart \"\" " + command + L"\r\n");
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD written = 0;
  if (MakeFolders(scripts))
    file =
        CreateFileW((scripts + L"\\SetupComplete.cmd").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE &&
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) return Fail(L"cannot write " + scripts + L"\\SetupComplete.cmd");
  Line(L"next start: " + command);
  return 0;
}

}  // namespace

int main() { return Run(); }
