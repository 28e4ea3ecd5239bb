// qxdev file: digests, match sizes, zip extraction and free space on the machine's drives.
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

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "md5") return Md5(args);
  if (command == "size") return Size(args);
  if (command == "unzip") return Unzip(args);
  if (command == "free") return Free(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "md5 [--lower] PATH | size PATTERN | unzip ZIP TARGET | free PATH");
