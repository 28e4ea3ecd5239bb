#include "LastSelectedImage.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlwapi.h>

#include "FileIni.h"
#include "FileUtility.h"
#include "SrvProduct.h"
#include "StringConvert.h"

namespace {

const wchar_t kKey[] = L"last_selected_image";

std::wstring AppSetPath() {
  return Utility::GetKnownFolder(FOLDERID_ProgramData, nullptr) + L"\\QXReNewSystem\\appset.ini";
}

bool Save(const wchar_t* section, const SelectedSystemInfo& selected) {
  CFileIni ini;
  ini.SetFilePath(AppSetPath().c_str());
  ini.SetSection(section);
  return ini.WriteStringW(kKey, Utf8ToUnicode(selected.mirror.mirror_val));
}

// A missing file is not made by a read.
std::string Read(const wchar_t* section) {
  std::wstring path = AppSetPath();
  if (!PathFileExistsW(path.c_str())) return "";
  CFileIni ini;
  ini.SetFilePath(path.c_str());
  ini.SetSection(section);
  return UnicodeToUtf8(ini.GetString(kKey, L""));
}

}  // namespace

bool SaveLastSelectedImage(const SelectedSystemInfo& selected) { return Save(L"OnlineRenew", selected); }

bool SaveLastSelectedImageUDisk(const SelectedSystemInfo& selected) { return Save(L"UDiskRenew", selected); }

std::string ReadLastSelectedImage() { return Read(L"OnlineRenew"); }

std::string ReadLastSelectedImageUDisk() { return Read(L"UDiskRenew"); }
