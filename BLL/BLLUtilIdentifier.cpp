#include <windows.h>

#include "BLLUtil.h"
#include "FileUtility.h"
#include "TextUtility.h"

namespace {

const wchar_t kRamDiskIdentifier[] = L"X:\\Windows\\System32\\identifier";
// The identifier is a few hundred bytes; anything far larger is not ours.
constexpr DWORD kIdentifierLimit = 1 << 20;

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ReadWhole(const wchar_t* path, std::string* content) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kIdentifierLimit;
  if (ok) {
    content->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    ok = content->empty() || (ReadFile(file, content->data(), static_cast<DWORD>(content->size()), &read, nullptr) &&
                              read == content->size());
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

bool BLLUtil::WriteIdentifierFile(const std::wstring& Path, const WinPERunConfig& Config) {
  const std::wstring path = Utility::TrimTrailingSlash(Path);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string text = Base64::EncodeA(Config.ToJson());
  DWORD written = 0;
  bool ok = !text.empty() && WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  ok = CloseHandle(file) && ok;
  return ok;
}

bool BLLUtil::ReadRamDiskIdentifier(WinPERunConfig* Config) {
  std::string content;
  if (!ReadWhole(kRamDiskIdentifier, &content)) return false;
  const std::string json = Base64::DecodeA(content);
  return !json.empty() && Config->FromJson(json);
}

std::wstring BLLUtil::FindGuidFolder(const std::vector<FixedDriveInfo>& Drives, const std::wstring& Folder,
                                     const std::wstring& GuidName) {
  for (const auto& drive : Drives) {
    std::wstring root = std::wstring(1, static_cast<wchar_t>(drive.Letter)) + L":\\" + Folder;
    if (IsFolder(root + L"\\guid") && Exists(root + L"\\guid\\" + GuidName))
      return Utility::EnsureTrailingSlash(root, L'\\');
  }
  return L"";
}

bool BLLUtil::IsWindowsFolder(wchar_t DriveLetter) {
  wchar_t windows[] = L"#:\\Windows";
  windows[0] = DriveLetter;
  return IsFolder(windows) && IsFolder(std::wstring(windows) + L"\\System32");
}
