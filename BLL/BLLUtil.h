// Small disk questions of the system information: the partition style of a letter's disk, and
// the WMI date-time text as a readable time stamp.
#pragma once
#include <string>

#include "drive/describe.h"

class BLLUtil {
 public:
  // 0 MBR, 1 GPT, 2 neither or failed (logged).
  static int GetPartitionFromDiskLetter(int DriveLetter);
  static int GetPartitionFromDiskLetter(const FixedDriveInfo& Drive);
  // "yyyy-mm-dd HH:MM:SS" of "yyyymmddHHMMSS...", or empty when the text is short or a field is
  // not all digits (a firmware's odd date must not end the program).
  static std::wstring FormatTimeStamp(const std::wstring& WmiDateTime);
};
