// Small disk questions of the system information: the partition style of a letter's disk, and
// the WMI date-time text as a readable time stamp. The PE's run configuration file and the GUID
// files that lead the PE to the work folder.
#pragma once
#include <string>
#include <vector>

#include "WinPERunConfig.h"
#include "drive/describe.h"

class BLLUtil {
 public:
  // 0 MBR, 1 GPT, 2 neither or failed (logged).
  static int GetPartitionFromDiskLetter(int DriveLetter);
  static int GetPartitionFromDiskLetter(const FixedDriveInfo& Drive);
  // "yyyy-mm-dd HH:MM:SS" of "yyyymmddHHMMSS...", or empty when the text is short or a field is
  // not all digits (a firmware's odd date must not end the program).
  static std::wstring FormatTimeStamp(const std::wstring& WmiDateTime);

  // The configuration's JSON as one Base64 line, the file's whole content (one trailing
  // separator of the path dropped); false when the file cannot be written whole.
  static bool WriteIdentifierFile(const std::wstring& Path, const WinPERunConfig& Config);
  // Reads back what the PE found at "X:\Windows\System32\identifier".
  static bool ReadRamDiskIdentifier(WinPERunConfig* Config);
  // "L:\<Folder>\" of the first drive whose "<Folder>\guid" folder holds the file GuidName;
  // empty when none does.
  static std::wstring FindGuidFolder(const std::vector<FixedDriveInfo>& Drives, const std::wstring& Folder,
                                     const std::wstring& GuidName);
  // "L:\Windows" with its "System32".
  static bool IsWindowsFolder(wchar_t DriveLetter);
};
