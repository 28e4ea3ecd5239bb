// qxdev disk: the drive layer's access, layouts, letters, lookup and probes on the machine's
// disks (N a disk number). Diagnostic lines go to stderr, except describe's report.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <cwchar>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/identify.h"
#include "drive/inventory.h"
#include "drive/layout.h"
#include "drive/lookup.h"
#include "qx/debugout.h"
#include "qxdev.h"

using qxdev::Echo;

namespace {

std::optional<DWORD> Index(const std::string& s) { return qxdev::DriveIndex(s); }

std::optional<char> Letter(const std::string& s) {
  if (s.size() != 1 || !std::isalpha(static_cast<unsigned char>(s[0]))) {
    qxdev::Refuse(L"the drive letter " + qxdev::Shown(s) + L" is not a letter");
    return std::nullopt;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
}

int Result(bool ok) { return ok ? 0 : 1; }

std::string Text(uint64_t v) { return std::to_string(v); }

const char* TypeName(UINT type) {
  return type == DRIVE_REMOVABLE ? "removable" : type == DRIVE_FIXED ? "fixed" : "none";
}

int Describe(const std::vector<std::string>& args) {
  auto index = args.size() == 1 ? Index(args[0]) : std::nullopt;
  if (!index) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage("disk");
  Echo echo(true);
  DriveFormatParams p{};
  return Result(DescribeDisk(*index, &p));
}

struct LayoutArgs {
  DWORD index = 0;
  std::string kind;
  int style = 0, fs = 0;
  uint32_t align = 0;
  bool uefi = false;
  uint64_t ud = 0;
};

std::optional<LayoutArgs> ParseLayout(const std::vector<std::string>& args) {
  if (args.size() < 4) return std::nullopt;
  LayoutArgs a;
  auto index = Index(args[0]);
  if (!index) return std::nullopt;
  a.index = *index;
  a.kind = args[1];
  if (a.kind != "esp" && a.kind != "single" && a.kind != "main") {
    qxdev::Refuse(L"the layout " + qxdev::Shown(a.kind) + L" is not esp, single or main");
    return std::nullopt;
  }
  const char* styles[] = {"mbr", "gpt", "sfd"};
  a.style = -1;
  for (int i = 0; i < 3; ++i)
    if (args[2] == styles[i]) a.style = i;
  if (a.style < 0) {
    qxdev::Refuse(L"the style " + qxdev::Shown(args[2]) + L" is not mbr, gpt or sfd");
    return std::nullopt;
  }
  auto fs = qxdev::Number("the file system code", args[3], 255);
  if (!fs) return std::nullopt;
  a.fs = static_cast<int>(*fs);
  for (size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--uefi") {
      a.uefi = true;
    } else if (args[i] == "--align" && i + 1 < args.size()) {
      auto v = qxdev::Number("the alignment", args[++i], UINT32_MAX);
      if (!v) return std::nullopt;
      a.align = static_cast<uint32_t>(*v);
    } else if (args[i] == "--ud" && i + 1 < args.size()) {
      auto v = qxdev::Number("the UD size", args[++i], INT64_MAX);
      if (!v) return std::nullopt;
      a.ud = *v;
    } else {
      qxdev::Refuse(L"unknown option " + qxdev::Shown(args[i]));
      return std::nullopt;
    }
  }
  return a;
}

int Layout(const std::vector<std::string>& args) {
  auto a = ParseLayout(args);
  if (!a) return args.size() < 4 ? qxdev::Usage("disk") : qxdev::kRefused;
  DriveFormatParams p{};
  if (!DescribeDisk(a->index, &p) && p.DiskSize == 0) return 1;
  HandleGuard h(OpenPhysicalDrive(a->index, true, true, false));
  if (!h.valid() || !ClearDriveLayout(h.get())) return 1;
  Echo echo(false);  // the layout's own lines
  bool ok = false;
  if (a->kind == "esp") ok = CreateUsbLayoutEsp(h.get(), &p, a->align, a->style, a->fs, a->uefi);
  if (a->kind == "single") ok = CreateUsbLayoutSingle(h.get(), &p, a->align, a->style, a->fs, a->uefi);
  UdOptions ud{a->ud > 0, a->ud};
  if (a->kind == "main") ok = CreateUsbLayoutMain(h.get(), &p, a->align, a->style, a->fs, &ud);
  if (!ok) return 1;
  for (uint32_t i = 0; i < kMaxLayoutSlots && p.Partitions[i].Size; ++i)
    qxdev::Out(std::to_wstring(i + 1) + L": " + p.Partitions[i].Name + L" offset=" +
               std::to_wstring(p.Partitions[i].Offset) + L" size=" + std::to_wstring(p.Partitions[i].Size));
  return 0;
}

int Letters(const std::vector<std::string>& args) {
  auto index = args.size() == 1 ? Index(args[0]) : std::nullopt;
  if (!index) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage("disk");
  Echo echo(false);
  char letters[27];
  UINT type = 0;
  if (!GetDriveLettersAndType(*index, letters, &type)) return 1;
  std::string line;
  for (const char* l = letters; *l; ++l) line += std::string(1, *l) + ":";
  qxdev::Out(qxdev::Wide(line + (line.empty() ? "" : " ") + TypeName(type)));
  return 0;
}

int Mount(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage("disk");
  auto index = Index(args[0]);
  auto offset = index ? qxdev::Number("the offset", args[1], INT64_MAX) : std::nullopt;
  auto letter = offset ? Letter(args[2]) : std::nullopt;
  if (!letter) return qxdev::kRefused;
  Echo echo(false);
  std::string volume = FindDiskVolume(*index, *offset, true);
  if (volume.empty()) return 1;
  char mountPoint[] = "#:\\";
  mountPoint[0] = *letter;
  if (!MountVolumeAs(mountPoint, volume.c_str())) {
    DiskLogPrintf("Could not mount %s as %c: %s", volume.c_str(), *letter, GetLastErrorText());
    return 1;
  }
  qxdev::Out(qxdev::Wide(std::string(1, *letter) + ": " + volume));
  return 0;
}

int FreeLetter(const std::vector<std::string>& args) {
  bool last = args.size() == 2 && args[1] == "--last";
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !last)) return qxdev::Usage("disk");
  auto index = Index(args[0]);
  if (!index) return qxdev::kRefused;
  Echo echo(false);
  char letter = FreeDriveLetter(*index, last);
  if (!letter) return 1;
  qxdev::Out(std::wstring(1, static_cast<wchar_t>(letter)));
  return 0;
}

int UnusedLetter(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage("disk");
  Echo echo(false);
  char letter = GetUnusedDriveLetter();
  if (!letter) return 1;
  qxdev::Out(std::wstring(1, static_cast<wchar_t>(letter)));
  return 0;
}

int Volume(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage("disk");
  auto index = Index(args[0]);
  auto offset = index ? qxdev::Number("the offset", args[1], INT64_MAX) : std::nullopt;
  if (!offset) return qxdev::kRefused;
  Echo echo(false);
  std::string volume = FindDiskVolume(*index, *offset, true);
  if (volume.empty()) return 1;
  qxdev::Out(qxdev::Wide(volume));
  return 0;
}

int Lock(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage("disk");
  auto index = Index(args[0]);
  auto offset = index ? qxdev::Number("the offset", args[1], INT64_MAX) : std::nullopt;
  auto seconds = offset ? qxdev::Number("the seconds", args[2], 3600) : std::nullopt;
  if (!seconds) return qxdev::kRefused;
  Echo echo(false);
  HandleGuard h(OpenLogicalDrive(*index, *offset, true, true, false));
  if (!h.valid()) return 1;
  qxdev::Out(L"locked");
  Sleep(static_cast<DWORD>(*seconds * 1000));
  return 0;
}

int Fs(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage("disk");
  auto index = Index(args[0]);
  auto offset = index ? qxdev::Number("the offset", args[1], INT64_MAX) : std::nullopt;
  if (!offset) return qxdev::kRefused;
  Echo echo(false);
  HandleGuard h(OpenPhysicalDrive(*index, false, false, true));
  if (!h.valid()) return 1;
  const char* name = DetectFileSystem(h.get(), *offset);
  qxdev::Out(qxdev::Wide(name));
  return Result(std::strcmp(name, "(Unrecognized)") != 0);
}

int Probe(const std::vector<std::string>& args) {
  auto index = args.size() == 1 ? Index(args[0]) : std::nullopt;
  if (!index) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage("disk");
  Echo echo(false);
  char letters[27];
  const char* label = "";
  GetDriveLabel(*index, letters, &label);
  std::string line = "size=" + Text(GetDriveSize(*index)) + " media=" + (HasMedia(*index) ? "yes" : "no") +
                     " label=" + label + " devdrive=" + (IsMsDevDrive(*index) ? "yes" : "no");
  DriveFormatParams p{};
  DescribeDisk(*index, &p);
  bool esp = false;
  for (const auto& slot : p.Partitions) esp |= std::wcscmp(slot.Name, L"EFI System Partition") == 0;
  qxdev::Out(qxdev::Wide(line + " esp=" + (esp ? "yes" : "no")));
  return 0;
}

int Fixed(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage("disk");
  Echo echo(false);
  std::vector<FixedDriveInfo> drives;
  EnumFixedDrives(&drives);
  for (const auto& d : drives)
    qxdev::Out(qxdev::Wide(d.RootPath + " " + (d.FileSystem.empty() ? "-" : d.FileSystem) +
                           " total=" + Text(d.TotalBytes) + " free=" + Text(d.FreeBytes)));
  return 0;
}

// "\\?\Volume{G}" of a drive letter's volume, without the trailing backslash; empty when none.
std::wstring VolumeOf(char letter) {
  wchar_t root[] = L"#:\\";
  root[0] = static_cast<wchar_t>(letter);
  wchar_t name[MAX_PATH] = L"";
  if (!GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH)) return L"";
  std::wstring volume = name;
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  return volume;
}

int Bitlocker(const std::vector<std::string>& args) {
  auto letter = args.size() == 1 ? Letter(args[0]) : std::nullopt;
  if (!letter) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage("disk");
  Echo echo(false);
  int result = GetBitLockerStatus(VolumeOf(*letter).c_str());
  qxdev::Out(std::to_wstring(result));
  return Result(result != 0);
}

int Style(const std::vector<std::string>& args) {
  auto letter = args.size() == 1 ? Letter(args[0]) : std::nullopt;
  if (!letter) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage("disk");
  Echo echo(false);
  std::wstring path = L"\\\\?\\" + std::wstring(1, static_cast<wchar_t>(*letter)) + L":";
  int style = GetVolumePartitionStyle(path.c_str());
  static const wchar_t* const kNames[] = {L"MBR", L"GPT", L"RAW"};
  qxdev::Out(std::to_wstring(style) + L" " + kNames[style < 0 || style > 2 ? 2 : style]);
  return Result(style != 2);
}

int Inventory(const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage("disk");
  Echo echo(false);
  std::vector<PartitionInventoryEntry> entries;
  std::map<uint32_t, uint64_t> unallocated;
  EnumDiskPartitions(&entries, &unallocated);
  for (const auto& e : entries)
    qxdev::Out(qxdev::Wide("disk=" + Text(e.Disk) + " number=" + Text(e.Number) +
                           " letter=" + (e.Letter ? std::string(1, e.Letter) : "-") +
                           " size=" + Text(static_cast<uint64_t>(e.Size)) + " kind=" + Text(e.Kind) +
                           " style=" + Text(e.Style) + " fs=" + (e.FileSystem.empty() ? "-" : e.FileSystem) +
                           " bitlocker=" + Text(e.BitLockerState) + " primary=" + (e.Primary ? "1" : "0")));
  for (const auto& [disk, bytes] : unallocated)
    qxdev::Out(qxdev::Wide("disk=" + Text(disk) + " unallocated=" + Text(bytes)));
  return 0;
}

int Drive(const std::string& command, const std::vector<std::string>& args) {
  static const struct {
    const char* name;
    int (*run)(const std::vector<std::string>&);
  } kCommands[] = {{"describe", Describe},
                   {"layout", Layout},
                   {"letters", Letters},
                   {"mount", Mount},
                   {"free-letter", FreeLetter},
                   {"volume", Volume},
                   {"lock", Lock},
                   {"fs", Fs},
                   {"unused-letter", UnusedLetter},
                   {"probe", Probe},
                   {"fixed", Fixed},
                   {"bitlocker", Bitlocker},
                   {"style", Style},
                   {"inventory", Inventory}};
  for (const auto& c : kCommands)
    if (command == c.name) return c.run(args);
  return -1;
}

}  // namespace

namespace qxdev {

int DriveCommand(const std::string& command, const std::vector<std::string>& args) { return Drive(command, args); }

Echo::Echo(bool toStdout)
    : id_(qx::debugout::Listen([toStdout](const std::wstring& text) {
        std::wstring line = text;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        toStdout ? Out(line) : Err(line);
      })) {}

Echo::~Echo() { qx::debugout::Unlisten(id_); }

std::optional<uint32_t> DriveIndex(const std::string& text) {
  auto n = Number("the disk number", text, kDriveIndexLast - kDriveIndexFirst);
  if (!n) return std::nullopt;
  return static_cast<DWORD>(kDriveIndexFirst + *n);
}

}  // namespace qxdev
