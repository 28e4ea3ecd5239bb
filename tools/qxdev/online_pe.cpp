// qxdev online apply|pe: the image tools and the PE-side commands on the machine. A percentage
// line "N%" for each progress report, then "result N" (exit 0 when N is 0, else 1); a tool in
// neither system folder: its message, exit 1.
#include <windows.h>

#include <stdexcept>

#include "pe/ApplyTools.h"
#include "pe/PeCommands.h"
#include "qxdev.h"

namespace {

int ApplyUsage() { return qxdev::Refuse(L"apply dism|wimlib IMAGE INDEX DIR"); }

int PeUsage() {
  return qxdev::Refuse(
      L"pe cmd TEXT | dism ARGS | reboot | format L FS UNIT LABEL | partition DISK PARTITION L | bootfiles bios|uefi "
      L"L [L]... | unattend L ARCH BITS");
}

int Result(int64_t code) {
  qxdev::Out(L"result " + std::to_wstring(code));
  return code == 0 ? 0 : 1;
}

void ShowPercent(int32_t percent) { qxdev::Out(std::to_wstring(percent) + L"%"); }

// A drive letter A-Z (either case), or refused.
std::optional<char> DriveLetter(const std::string& text) {
  if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) return text[0];
  qxdev::Refuse(L"the drive letter " + qxdev::Shown(text) + L" is not one letter A-Z");
  return std::nullopt;
}

// apply dism|wimlib IMAGE INDEX DIR
int Apply(const std::vector<std::string>& args) {
  if (args.size() != 4 || (args[0] != "dism" && args[0] != "wimlib")) return ApplyUsage();
  if (!qxdev::Given("the image", args[1]) || !qxdev::Given("the folder", args[3])) return qxdev::kRefused;
  auto index = qxdev::Number("the index", args[2], 0x7FFFFFFF, 1);
  if (!index) return qxdev::kRefused;
  std::wstring image = qxdev::Wide(args[1]), folder = qxdev::Wide(args[3]);
  auto i = static_cast<int32_t>(*index);
  return Result(args[0] == "dism" ? DismApplyImage(image.c_str(), i, folder.c_str(), ShowPercent)
                                  : WimlibApplyImage(image.c_str(), i, folder.c_str(), ShowPercent));
}

int BootFiles(const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[0] != "bios" && args[0] != "uefi")) return PeUsage();
  std::vector<char> letters;
  for (size_t i = 1; i < args.size(); ++i) {
    auto letter = DriveLetter(args[i]);
    if (!letter) return qxdev::kRefused;
    letters.push_back(*letter);
  }
  char system = letters.front();
  letters.erase(letters.begin());
  return Result(PeWriteBootFiles(args[0] == "uefi" ? kPeBootUefi : kPeBootBios, system, letters));
}

int Format(const std::vector<std::string>& args) {
  if (args.size() != 4) return PeUsage();
  auto letter = DriveLetter(args[0]);
  if (!letter || !qxdev::Given("the file system", args[1])) return qxdev::kRefused;
  auto unit = qxdev::Number("the allocation unit", args[2], 0x7FFFFFFF);
  if (!unit) return qxdev::kRefused;
  return Result(PeFormatVolume(*letter, qxdev::Wide(args[1]).c_str(), static_cast<uint32_t>(*unit),
                               qxdev::Wide(args[3]).c_str()));
}

int Partition(const std::vector<std::string>& args) {
  if (args.size() != 3) return PeUsage();
  auto disk = qxdev::Number("the disk", args[0], 0x7FFFFFFF);
  auto partition = disk ? qxdev::Number("the partition", args[1], 0x7FFFFFFF) : std::nullopt;
  auto letter = partition ? DriveLetter(args[2]) : std::nullopt;
  if (!letter) return qxdev::kRefused;
  return Result(PePartitionDisk(static_cast<int>(*disk), static_cast<int>(*partition), *letter));
}

int Unattend(const std::vector<std::string>& args) {
  if (args.size() != 3) return PeUsage();
  auto letter = DriveLetter(args[0]);
  auto architecture = letter ? qxdev::Number("the architecture", args[1], 4) : std::nullopt;
  auto bits = architecture ? qxdev::Number("the option bits", args[2], 0xFFFFFFFF) : std::nullopt;
  if (!bits) return qxdev::kRefused;
  return Result(PeWriteUnattend(*letter, static_cast<int>(*architecture), static_cast<uint32_t>(*bits)));
}

// pe cmd|dism|reboot|format|partition|bootfiles|unattend ...
int Pe(const std::vector<std::string>& all) {
  if (all.empty()) return PeUsage();
  const std::string& what = all[0];
  std::vector<std::string> args(all.begin() + 1, all.end());
  if (what == "cmd" && args.size() == 1) return Result(PeRunCmd(qxdev::Wide(args[0]).c_str()));
  if (what == "dism" && args.size() == 1) {
    std::string output;
    DWORD code = PeRunDism(qxdev::Wide(args[0]).c_str(), &output);
    std::fwrite(output.data(), 1, output.size(), stdout);
    return Result(code);
  }
  if (what == "reboot" && args.empty()) return Result(PeReboot());
  if (what == "format") return Format(args);
  if (what == "partition") return Partition(args);
  if (what == "bootfiles") return BootFiles(args);
  if (what == "unattend") return Unattend(args);
  return PeUsage();
}

}  // namespace

namespace qxdev {

int OnlinePe(const std::string& command, const std::vector<std::string>& args) {
  try {
    return command == "apply" ? Apply(args) : Pe(args);
  } catch (const std::runtime_error& e) {
    Err(Wide(e.what()));  // the tool is in neither system folder
    return 1;
  }
}

}  // namespace qxdev
