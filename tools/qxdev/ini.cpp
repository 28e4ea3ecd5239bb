// qxdev ini: one value of an ini file on the machine's drives, through CFileIni.
#include <string>
#include <vector>

#include "FileIni.h"
#include "WinHelper.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "ini";

int Run(const std::string& command, const std::vector<std::string>& args) {
  bool get = command == "get" && (args.size() == 3 || args.size() == 4);
  bool set = command == "set" && args.size() == 4;
  if (!get && !set) return qxdev::Usage(kFamily);
  std::wstring path = qxdev::Wide(args[0]);
  CreateParentDir(path);
  CFileIni ini;
  ini.SetFilePath(path.c_str());
  ini.SetSection(qxdev::Wide(args[1]).c_str());
  if (get) {
    qxdev::Out(ini.GetString(qxdev::Wide(args[2]), args.size() == 4 ? qxdev::Wide(args[3]) : L""));
    return 0;
  }
  if (ini.WriteStringW(qxdev::Wide(args[2]), qxdev::Wide(args[3]))) return 0;
  qxdev::Err(L"CFileIni::WriteStringW failed (last error " + std::to_wstring(GetLastError()) + L")");
  return 1;
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "get FILE SECTION KEY [DEFAULT] | set FILE SECTION KEY VALUE");
