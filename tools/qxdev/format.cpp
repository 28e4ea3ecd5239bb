// qxdev format: the drive layer's sector erase, partition format and boot record writer on the
// machine's disks (N a physical drive number, PARTITION numbered as qxdev disk describe lists
// them). Debugger lines go to stderr, results to stdout.
#include <windows.h>

#include <stdexcept>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/format.h"
#include "drive/lookup.h"
#include "qxdev.h"

namespace {

constexpr char kFamily[] = "format";

struct Target {
  uint32_t index = 0;
  DriveFormatParams params{};
  uint64_t offset = 0;
};

// The slot of PARTITION as the disk report numbers them: from 1 in the table's order, whatever
// their kind (an EFI or reserved partition is counted too), and 0 for a disk without a table,
// whose one volume starts at its first byte.
std::optional<uint32_t> Slot(const DriveFormatParams& params, uint64_t partition) {
  bool noTable = params.PartitionStyle == 0 && params.Partitions[0].Size != 0 && params.Partitions[0].Offset == 0;
  if (!noTable && partition == 0) return std::nullopt;
  uint64_t slot = noTable ? partition : partition - 1;
  if (slot >= kMaxLayoutSlots || params.Partitions[slot].Size == 0) return std::nullopt;
  return static_cast<uint32_t>(slot);
}

// N and PARTITION, with the disk described first as the USB maker does.
std::optional<Target> ParseTarget(const std::vector<std::string>& args) {
  auto index = qxdev::DriveIndex(args[0]);
  if (!index) return std::nullopt;
  auto partition = qxdev::Number("the partition", args[1], kMaxLayoutSlots);
  if (!partition) return std::nullopt;
  Target t;
  t.index = *index;
  DescribeDisk(t.index, &t.params);
  auto slot = Slot(t.params, *partition);
  if (!slot) {
    qxdev::Refuse(L"disk " + qxdev::Wide(args[0]) + L" has no partition " + qxdev::Wide(args[1]) +
                  L" (qxdev disk describe " + qxdev::Wide(args[0]) + L" lists them)");
    return std::nullopt;
  }
  t.offset = t.params.Partitions[*slot].Offset;
  return t;
}

std::optional<uint16_t> FsCode(const std::string& name) {
  for (uint16_t code = 0; code < kFsCount; ++code)
    if (name == FileSystemName(code)) return code;
  qxdev::Refuse(L"the file system is one of: FAT FAT32 NTFS UDF exFAT ReFS ext2 ext3 ext4");
  return std::nullopt;
}

int Erase(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--no-extra")) return qxdev::Usage(kFamily);
  auto index = qxdev::DriveIndex(args[0]);
  if (!index) return qxdev::kRefused;
  qxdev::Echo echo(false);
  DriveFormatParams params{};
  DescribeDisk(*index, &params);
  HandleGuard drive(OpenPhysicalDrive(*index, true, true, false));
  if (!drive.valid()) return 1;
  bool ok = EraseSectors(drive.get(), params.FirstDataSector, params.DiskSize, params.SectorSize, args.size() == 1);
  qxdev::Out(ok ? L"EraseSectors: 1" : L"EraseSectors: 0");
  return ok ? 0 : 1;
}

int Fs(const std::vector<std::string>& args) {
  if (args.size() < 3) return qxdev::Usage(kFamily);
  auto code = FsCode(args[2]);
  if (!code) return qxdev::kRefused;
  std::optional<uint64_t> cluster = 0, flags = kFormatQuick;
  std::string label;
  for (size_t i = 3; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return qxdev::Usage(kFamily);
    if (args[i] == "--cluster")
      cluster = qxdev::Number("the cluster size", args[i + 1], UINT32_MAX);
    else if (args[i] == "--flags")
      flags = qxdev::Number("the flags", args[i + 1], UINT32_MAX);
    else if (args[i] == "--label")
      label = args[i + 1];
    else
      return qxdev::Usage(kFamily);
    if (!cluster || !flags) return qxdev::kRefused;
  }
  qxdev::Echo echo(false);
  auto t = ParseTarget(args);
  if (!t) return qxdev::kRefused;
  try {
    bool ok = FormatPartitionFs(t->index, &t->params, t->offset, static_cast<DWORD>(*cluster), *code, label.c_str(),
                                static_cast<DWORD>(*flags));
    qxdev::Out(ok ? L"FormatPartitionFs: 1" : L"FormatPartitionFs: 0");
    return ok ? 0 : 1;
  } catch (const std::runtime_error& e) {
    qxdev::Out(qxdev::Wide(e.what()));
    return 1;
  }
}

int Pbr(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage(kFamily);
  auto code = FsCode(args[2]);
  if (!code) return qxdev::kRefused;
  qxdev::Echo echo(false);
  auto t = ParseTarget(args);
  if (!t) return qxdev::kRefused;
  HandleGuard volume(OpenLogicalDrive(t->index, t->offset, true, true, false));
  if (!volume.valid()) return 1;
  bool ok = WritePartitionBootRecord(volume.get(), &t->params, *code);
  qxdev::Out(ok ? L"WritePartitionBootRecord: 1" : L"WritePartitionBootRecord: 0");
  return ok ? 0 : 1;
}

int Info(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  qxdev::Echo echo(false);
  auto t = ParseTarget(args);
  if (!t) return qxdev::kRefused;
  std::wstring root = qxdev::Wide(FindDiskVolume(t->index, t->offset, true));
  std::wstring which = L"qxdev format: partition " + qxdev::Wide(args[1]) + L" of disk " + qxdev::Wide(args[0]);
  if (root.empty()) return qxdev::Err(which + L" has no volume"), 1;
  wchar_t label[64] = {}, fs[16] = {};
  DWORD serial = 0;
  if (!GetVolumeInformationW(root.c_str(), label, 64, &serial, nullptr, nullptr, fs, 16)) {
    qxdev::Err(which + L": the volume " + root + L" has no file system the machine reads (" +
               qxdev::Wide(GetLastErrorText()) + L")");
    return 1;
  }
  wchar_t serialText[16];
  swprintf_s(serialText, 16, L"%04X-%04X", serial >> 16, serial & 0xFFFF);
  qxdev::Out(std::wstring(L"fs=") + fs + L" label=" + label + L" serial=" + serialText);
  return 0;
}

int Format(const std::string& command, const std::vector<std::string>& args) {
  if (command == "erase") return Erase(args);
  if (command == "fs") return Fs(args);
  if (command == "pbr" || command == "info") {
    if (args.size() < 2) return qxdev::Usage(kFamily);
    return command == "pbr" ? Pbr(args) : Info(args);
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Format,
             "erase N [--no-extra] | fs N PARTITION NAME [--cluster B] [--label TEXT] [--flags 0xHEX] "
             "| pbr N PARTITION NAME | info N PARTITION (N the physical drive number)");
