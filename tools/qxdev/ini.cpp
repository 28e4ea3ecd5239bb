// qxdev ini: one value of an ini file on the machine's drives, through CFileIni.
#include <shlwapi.h>

#include <string>
#include <vector>

#include "FileIni.h"
#include "WinHelper.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "ini";

// A read changes nothing: CFileIni makes a missing file when its path is set, so a missing file
// (or folder) answers the default without reaching it, which is what an empty file would answer.
int Get(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) return qxdev::Usage(kFamily);
  std::wstring path = qxdev::Wide(args[0]);
  std::wstring fallback = args.size() == 4 ? qxdev::Wide(args[3]) : L"";
  if (PathFileExistsW(path.c_str()) != TRUE) {
    qxdev::Out(fallback);
    return 0;
  }
  CFileIni ini;
  ini.SetFilePath(path.c_str());
  ini.SetSection(qxdev::Wide(args[1]).c_str());
  qxdev::Out(ini.GetString(qxdev::Wide(args[2]), fallback));
  return 0;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 4) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the FILE", args[0])) return qxdev::kRefused;
  std::wstring path = qxdev::Wide(args[0]);
  CreateParentDir(path);
  CFileIni ini;
  ini.SetFilePath(path.c_str());
  ini.SetSection(qxdev::Wide(args[1]).c_str());
  if (ini.WriteStringW(qxdev::Wide(args[2]), qxdev::Wide(args[3]))) return 0;
  qxdev::Err(L"CFileIni::WriteStringW failed (last error " + std::to_wstring(GetLastError()) + L")");
  return 1;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "get") return Get(args);
  if (command == "set") return Set(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "get FILE SECTION KEY [DEFAULT] | set FILE SECTION KEY VALUE");
