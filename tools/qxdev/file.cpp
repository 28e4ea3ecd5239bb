// qxdev file: digests, match sizes, zip extraction, free space, copies and listings on the machine's drives.
#include <cstdint>
#include <string>
#include <vector>

#include "FileUtility.h"
#include "MD5.h"
#include "StringConvert.h"
#include "WinHelper.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "file";

std::wstring LastErrorLine(const wchar_t* call) {
  return std::wstring(call) + L" failed (last error " + std::to_wstring(GetLastError()) + L")";
}

int Md5(const std::vector<std::string>& args) {
  bool lower = !args.empty() && args[0] == "--lower";
  if (args.size() != (lower ? 2u : 1u)) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the PATH", args.back())) return qxdev::kRefused;
  std::wstring path = qxdev::Wide(args.back());
  if (lower) {
    qxdev::Out(MD5FileHex(path.c_str(), 1));
    return 0;
  }
  std::string digest;
  if (!Utility::GetFileMD5(path, digest, nullptr)) {
    qxdev::Err(LastErrorLine(L"GetFileMD5"));
    return 1;
  }
  qxdev::Out(qxdev::Wide(digest));
  return 0;
}

int Size(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the PATTERN", args[0])) return qxdev::kRefused;
  qxdev::Out(std::to_wstring(Utility::GetFirstMatchSize(qxdev::Wide(args[0]))));
  return 0;
}

int Unzip(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the ZIP", args[0]) || !qxdev::Given("the TARGET", args[1])) return qxdev::kRefused;
  std::string archive, target;
  WideToCodePage(qxdev::Wide(args[0]), TextEncoding::Ansi, archive);
  WideToCodePage(qxdev::Wide(args[1]), TextEncoding::Ansi, target);
  uint64_t total = 0;
  auto progress = [&total](const std::string&, uint64_t, uint64_t all) {
    total = all;
    return true;
  };
  if (!Utility::UnzipToFolder(archive, target, progress)) {
    qxdev::Err(LastErrorLine(L"UnzipToFolder"));
    return 1;
  }
  qxdev::Out(L"unzipped " + std::to_wstring(total) + L" bytes");
  return 0;
}

int Free(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the PATH", args[0])) return qxdev::kRefused;
  uint64_t freeBytes = 0, totalBytes = 0;
  std::wstring error;
  if (!GetDiskSpace(qxdev::Wide(args[0]), freeBytes, totalBytes, error)) {
    qxdev::Err(error);
    return 1;
  }
  qxdev::Out(L"free " + std::to_wstring(freeBytes) + L" total " + std::to_wstring(totalBytes));
  return 0;
}

// Prints each whole percentage once as the copy passes it.
DWORD CALLBACK Percent(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE,
                       HANDLE, LPVOID data) {
  auto* shown = static_cast<int64_t*>(data);
  int64_t now = total.QuadPart ? done.QuadPart * 100 / total.QuadPart : 100;
  if (now != *shown) qxdev::Out(std::to_wstring(now) + L"%");
  *shown = now;
  return PROGRESS_CONTINUE;
}

int Copy(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the SOURCE", args[0]) || !qxdev::Given("the TARGET", args[1])) return qxdev::kRefused;
  // The target's folders are made first, as a copy onto a fresh stick needs.
  std::wstring target = qxdev::Wide(args[1]);
  for (size_t cut = target.find(L'\\', 3); cut != std::wstring::npos; cut = target.find(L'\\', cut + 1))
    CreateDirectoryW(target.substr(0, cut).c_str(), nullptr);
  int64_t shown = -1;
  if (!CopyFileExW(qxdev::Wide(args[0]).c_str(), target.c_str(), Percent, &shown, nullptr, 0)) {
    qxdev::Err(LastErrorLine(L"CopyFileExW"));
    return 1;
  }
  return 0;
}

// One line per entry: attributes, size, local write time, long name and short name.
int Ls(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the PATH", args[0])) return qxdev::kRefused;
  std::wstring pattern = qxdev::Wide(args[0]);
  DWORD attributes = GetFileAttributesW(pattern.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    qxdev::Err(LastErrorLine(L"FindFirstFileW"));
    return 1;
  }
  do {
    static const std::pair<DWORD, wchar_t> kLetters[] = {{FILE_ATTRIBUTE_DIRECTORY, L'd'},
                                                         {FILE_ATTRIBUTE_ARCHIVE, L'a'},
                                                         {FILE_ATTRIBUTE_READONLY, L'r'},
                                                         {FILE_ATTRIBUTE_HIDDEN, L'h'},
                                                         {FILE_ATTRIBUTE_SYSTEM, L's'}};
    std::wstring line;
    for (const auto& [bit, letter] : kLetters) line += (fd.dwFileAttributes & bit) ? letter : L'-';
    uint64_t size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME st{};
    FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    wchar_t when[32];
    swprintf_s(when, 32, L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
               st.wSecond);
    line += L" " + std::to_wstring(size) + L" " + when + L" " + fd.cFileName;
    if (fd.cAlternateFileName[0]) line += std::wstring(L" (") + fd.cAlternateFileName + L")";
    qxdev::Out(line);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return 0;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "md5") return Md5(args);
  if (command == "size") return Size(args);
  if (command == "unzip") return Unzip(args);
  if (command == "free") return Free(args);
  if (command == "copy") return Copy(args);
  if (command == "ls") return Ls(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run,
             "md5 [--lower] PATH | size PATTERN | unzip ZIP TARGET | free PATH | copy SOURCE TARGET | ls PATH");
