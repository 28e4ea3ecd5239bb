// What the PE-side installer is told about the run: which image, which edition, who prepared the
// PE. Kept as compact JSON, Base64 in a file named "identifier" inside the PE image.
#pragma once
#include <cstdint>
#include <string>

class WinPERunConfig {
 public:
  WinPERunConfig() = default;
  ~WinPERunConfig() = default;

  // One compact JSON object, UTF-8, non-ASCII unescaped; the members are named as the fields.
  std::string ToJson() const;
  // False on text that is no JSON object, a missing member or one of the wrong type, or a value
  // out of range; the numbers read before the failing one keep their values, the failing number
  // is reset to 0 and a malformed Guid is emptied.
  bool FromJson(const std::string& json);

  std::wstring Guid;              // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the name of both GUID files
  int32_t ArchType = 0;           // 1 x86, 2 amdx64, 0 other
  int32_t ImageIndex = 0;         // edition inside the image file
  uint32_t SystemVersion = 0;     // build number
  int32_t SystemFileType = 0;     // 1 iso, 2 esd, 0 other
  int32_t InstallSystemType = 0;  // 1 win7, 2 win10, 3 win11, 0 other
  int32_t WinPERunType = 0;       // 1 the online reinstall, 2 the USB maker
  std::wstring SystemDisplayName;
  std::wstring VersionDisplayName;
  std::wstring ImagePath;  // md5.suffix in the work folder's image folder
  std::wstring ProductSellID;
};
