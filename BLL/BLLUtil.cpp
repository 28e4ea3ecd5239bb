#include "BLLUtil.h"

#include <cwchar>

#include "QXLog.h"
#include "drive/access.h"

namespace {

constexpr size_t kTimeStampDigits = 14;

int PartitionStyleOf(char letter, const char* name) {
  uint64_t offset = 0;
  if (!QueryPartitionInfo(letter, &offset)) {
    QXLOG_ERROR("获取分区起始偏移量失败");
    return 2;
  }
  char path[] = "\\\\.\\#:";
  path[4] = letter;
  HandleGuard h(CreateFileUtf8(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    QXLOG_ERROR("打开系统目录失败, err: {}", GetLastError());
    return 2;
  }
  int disk = GetDiskNumber(h.get(), name);
  h.reset(INVALID_HANDLE_VALUE);
  if (disk < 0) {
    QXLOG_ERROR("无法获取设备号");
    return 2;
  }
  DriveFormatParams params{};
  if (!DescribeDisk(kDriveIndexFirst + static_cast<DWORD>(disk), &params)) {
    QXLOG_ERROR("无法获取设备的分区信息");
    return 2;
  }
  return static_cast<int>(params.PartitionStyle);
}

}  // namespace

int BLLUtil::GetPartitionFromDiskLetter(int DriveLetter) {
  char name[] = "x:\\";
  name[0] = static_cast<char>(DriveLetter);
  return PartitionStyleOf(static_cast<char>(DriveLetter), name);
}

int BLLUtil::GetPartitionFromDiskLetter(const FixedDriveInfo& Drive) {
  return PartitionStyleOf(Drive.Letter, Drive.RootPath.c_str());
}

std::wstring BLLUtil::FormatTimeStamp(const std::wstring& WmiDateTime) {
  if (WmiDateTime.size() < kTimeStampDigits) return L"";
  for (size_t i = 0; i < kTimeStampDigits; ++i)
    if (WmiDateTime[i] < L'0' || WmiDateTime[i] > L'9') return L"";
  auto field = [&](size_t at, size_t n) { return std::stoi(WmiDateTime.substr(at, n)); };
  wchar_t text[32];
  swprintf_s(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d", field(0, 4), field(4, 2), field(6, 2), field(8, 2),
             field(10, 2), field(12, 2));
  return text;
}
