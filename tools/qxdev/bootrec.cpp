// qxdev bootrec: the boot record library's MBR writers and matchers and the USB maker's boot
// record step on the machine's disks (N a physical drive number, the record at offset 0, the
// library sector size from the drive's geometry), and its partition boot record writers and
// tests on a partition's volume (locked and dismounted first). Debugger lines go to stderr.
#include <windows.h>

#include <cstring>

#include "bootrecord/fat16.h"
#include "bootrecord/fat32.h"
#include "bootrecord/fields.h"
#include "bootrecord/mbr.h"
#include "bootrecord/ntfs.h"
#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"
#include "drive/bootdata.h"
#include "drive/describe.h"
#include "qxdev.h"

namespace {

constexpr char kFamily[] = "bootrec";

// The drive open as the command needs it, with the library sector size of its geometry.
struct OpenDrive {
  HandleGuard handle;
  DriveFormatParams params{};
};

bool OpenFor(DWORD index, bool write, OpenDrive* drive) {
  if (!ReadDriveGeometry(index, &drive->params)) {
    qxdev::Err(L"qxdev bootrec: the geometry of the drive cannot be read");
    return false;
  }
  drive->handle.reset(OpenPhysicalDrive(index, false, write, true));
  if (!drive->handle.valid()) return false;
  SetBootSectorSize(drive->params.SectorSize);
  return true;
}

int ListWriters() {
  std::wstring names;
  for (size_t i = 0; i < MbrWriterCount; ++i) names += qxdev::Wide(MbrWriters[i].Name) + L" ";
  return qxdev::Refuse(L"the writer is one of: " + names + L"WriteDiskSignature VALUE");
}

int MbrWrite(const std::vector<std::string>& args) {
  if (args.size() < 2) return qxdev::Usage(kFamily);
  auto index = qxdev::DriveIndex(args[0]);
  if (!index) return qxdev::kRefused;
  const std::string& name = args[1];
  std::optional<uint64_t> signature;
  const MbrOperation* writer = nullptr;
  if (name == "WriteDiskSignature" && args.size() == 3) {
    signature = qxdev::Number("the signature", args[2], UINT32_MAX);
    if (!signature) return qxdev::kRefused;
  } else {
    for (size_t i = 0; i < MbrWriterCount && args.size() == 2; ++i)
      if (name == MbrWriters[i].Name) writer = &MbrWriters[i];
    if (!writer) return ListWriters();
  }
  qxdev::Echo echo(false);
  OpenDrive drive;
  if (!OpenFor(*index, true, &drive)) return 1;
  SectorFile file{drive.handle.get(), 0};
  int result = writer ? writer->Run(&file) : WriteDiskSignature(&file, static_cast<uint32_t>(*signature));
  qxdev::Out(qxdev::Wide(name + ": " + std::to_string(result)));
  return result == 1 ? 0 : 1;
}

int MbrInfo(const std::vector<std::string>& args) {
  auto index = args.size() == 1 ? qxdev::DriveIndex(args[0]) : std::nullopt;
  if (!index) return args.size() == 1 ? qxdev::kRefused : qxdev::Usage(kFamily);
  qxdev::Echo echo(false);
  OpenDrive drive;
  if (!OpenFor(*index, false, &drive)) return 1;
  SectorFile file{drive.handle.get(), 0};
  const bool marker = HasBootMarker(&file);
  std::string kind = marker ? "unknown" : "-";
  for (size_t i = 0; marker && i < MbrKindCount; ++i)
    if (MbrKindTable[i].Matches(&file)) {
      kind = MbrKindTable[i].Name;
      break;
    }
  std::string matchers;
  for (size_t i = 0; i < MbrMatcherCount; ++i)
    if (MbrMatchers[i].Run(&file)) matchers += std::string(" ") + MbrMatchers[i].Name;
  const MbrOperation zeroTests[] = {
      {"IsZeroMbr", IsZeroMbr}, {"IsZeroMbrWhole", IsZeroMbrWhole}, {"IsLiloBootRecord", IsLiloBootRecord}};
  for (const auto& t : zeroTests)
    if (t.Run(&file)) matchers += std::string(" ") + t.Name;
  char signature[32];
  std::snprintf(signature, sizeof signature, "0x%08X", ReadDiskSignature(&file));
  qxdev::Out(std::wstring(L"marker: ") + (marker ? L"yes" : L"no"));
  qxdev::Out(qxdev::Wide("kind: " + kind));
  qxdev::Out(qxdev::Wide("matchers:" + matchers));
  qxdev::Out(qxdev::Wide(std::string("signature: ") + signature));
  qxdev::Out(qxdev::Wide(std::string("copy-protect: ") + DescribeCopyProtect(&file)));
  return 0;
}

// A partition boot record writer: the keep-label flag or the field's value, as it takes.
struct PbrWriter {
  const char* Name;
  int (*WithFlag)(const SectorFile* File, int KeepLabel);
  int (*Plain)(const SectorFile* File);
  uint64_t MaxValue;  // a value writer: its largest value
};

int HiddenSectors(const SectorFile* File, uint64_t value) {
  return WritePartitionHiddenSectors(File, static_cast<uint32_t>(value));
}
int Heads(const SectorFile* File, uint64_t value) { return WritePartitionHeads(File, static_cast<uint16_t>(value)); }

const PbrWriter kPbrWriters[] = {
    {"WriteFat12Pbr", WriteFat12Pbr, nullptr, 0},
    {"WriteFat16Pbr", WriteFat16Pbr, nullptr, 0},
    {"WriteFat16FreeDosPbr", WriteFat16FreeDosPbr, nullptr, 0},
    {"WriteFat16ReactOsPbr", WriteFat16ReactOsPbr, nullptr, 0},
    {"WriteFat32KolibriOsPbr", WriteFat32KolibriOsPbr, nullptr, 0},
    {"WriteFat32ReactOsPbr", WriteFat32ReactOsPbr, nullptr, 0},
    {"WriteFat32BootmgrPbr", WriteFat32BootmgrPbr, nullptr, 0},
    {"WriteFat32NtldrPbr", WriteFat32NtldrPbr, nullptr, 0},
    {"WriteFat32FreeDosPbr", WriteFat32FreeDosPbr, nullptr, 0},
    {"WriteFat32Pbr", WriteFat32Pbr, nullptr, 0},
    {"WriteNtfsPbr", nullptr, WriteNtfsPbr, 0},
    {"WriteFat16DriveId", nullptr, WriteFat16DriveId, 0},
    {"WriteFat32DriveId", nullptr, WriteFat32DriveId, 0},
    {"WritePartitionHiddenSectors", nullptr, nullptr, UINT32_MAX},
    {"WritePartitionHeads", nullptr, nullptr, UINT16_MAX},
};

// The partition's volume, locked and dismounted, with the library sector size of its disk.
bool OpenVolume(DWORD index, const std::string& partition, OpenDrive* volume) {
  if (!ReadDriveGeometry(index, &volume->params)) {
    qxdev::Err(L"qxdev bootrec: the geometry of the drive cannot be read");
    return false;
  }
  std::string path =
      "\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_string(index - kDriveIndexFirst) + "\\Partition" + partition;
  volume->handle.reset(OpenDeviceLocked(path.c_str(), true, true, false));
  if (!volume->handle.valid() || !DismountVolumeHandle(volume->handle.get())) return false;
  SetBootSectorSize(volume->params.SectorSize);
  return true;
}

// N PARTITION, then the options it allows; the rest stays in `rest`.
struct PbrArgs {
  uint32_t index = 0;
  std::string partition;
  bool keepLabel = false, backup = false;
  std::vector<std::string> rest;
};

std::optional<PbrArgs> ParsePbrArgs(const std::vector<std::string>& args, bool writing) {
  if (args.size() < 2) return std::nullopt;
  PbrArgs parsed;
  auto index = qxdev::DriveIndex(args[0]);
  if (!index || !qxdev::Number("the partition", args[1], 128, 1)) return std::nullopt;
  parsed.index = *index;
  parsed.partition = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--backup")
      parsed.backup = true;
    else if (writing && args[i] == "--keep-label")
      parsed.keepLabel = true;
    else
      parsed.rest.push_back(args[i]);
  }
  return parsed;
}

int ListPbrWriters() {
  std::wstring names;
  for (const PbrWriter& w : kPbrWriters) names += qxdev::Wide(w.Name) + L" ";
  return qxdev::Refuse(L"the writer is one of: " + names);
}

int PbrWrite(const std::vector<std::string>& args) {
  auto parsed = ParsePbrArgs(args, true);
  if (!parsed || parsed->rest.empty()) return parsed ? qxdev::Usage(kFamily) : qxdev::kRefused;
  const PbrWriter* writer = nullptr;
  for (const PbrWriter& w : kPbrWriters)
    if (parsed->rest[0] == w.Name) writer = &w;
  if (!writer) return ListPbrWriters();
  std::optional<uint64_t> value = 0;
  if (writer->MaxValue) {
    if (parsed->rest.size() != 2) return qxdev::Usage(kFamily);
    value = qxdev::Number("the value", parsed->rest[1], writer->MaxValue);
    if (!value) return qxdev::kRefused;
  } else if (parsed->rest.size() != 1) {
    return qxdev::Usage(kFamily);
  }
  qxdev::Echo echo(false);
  OpenDrive volume;
  if (!OpenVolume(parsed->index, parsed->partition, &volume)) return 1;
  // The backup record, six sectors on, as the boot record step reaches it.
  SectorFile file{volume.handle.get(), parsed->backup ? 6ull * volume.params.SectorSize : 0};
  int result = writer->WithFlag                 ? writer->WithFlag(&file, parsed->keepLabel ? 1 : 0)
               : writer->Plain                  ? writer->Plain(&file)
               : writer->MaxValue == UINT32_MAX ? HiddenSectors(&file, *value)
                                                : Heads(&file, *value);
  qxdev::Out(qxdev::Wide(std::string(writer->Name) + ": " + std::to_string(result)));
  return result == 1 ? 0 : 1;
}

int PbrInfo(const std::vector<std::string>& args) {
  auto parsed = ParsePbrArgs(args, false);
  if (!parsed || !parsed->rest.empty()) return parsed ? qxdev::Usage(kFamily) : qxdev::kRefused;
  qxdev::Echo echo(false);
  OpenDrive volume;
  if (!OpenVolume(parsed->index, parsed->partition, &volume)) return 1;
  SectorFile file{volume.handle.get(), parsed->backup ? 6ull * volume.params.SectorSize : 0};
  std::string matches;
  for (size_t i = 0; i < PbrTestCount; ++i)
    if (PbrTests[i].Run(&file)) matches += std::string(" ") + PbrTests[i].Name;
  qxdev::Out(qxdev::Wide("matches:" + (matches.empty() ? std::string(" -") : matches)));
  return 0;
}

// The USB maker's step: the MBR, then only after it the second stage.
int Usb(const std::vector<std::string>& args) {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--mode")) return qxdev::Usage(kFamily);
  auto index = qxdev::DriveIndex(args[0]);
  if (!index) return qxdev::kRefused;
  std::optional<uint64_t> mode = 0;
  if (args.size() == 3) mode = qxdev::Number("the mode", args[2], 1);
  if (!mode) return qxdev::kRefused;
  qxdev::Echo echo(false);
  DriveFormatParams params{};
  DescribeDisk(*index, &params);
  HandleGuard drive(OpenPhysicalDrive(*index, true, true, false));
  if (!drive.valid()) return 1;
  bool mbr = WriteMbr(drive.get(), &params, static_cast<int>(*mode), 0);
  qxdev::Out(std::wstring(L"WriteMbr: ") + (mbr ? L"1" : L"0"));
  if (!mbr) return 1;
  DWORD sbr = WriteSbr(drive.get(), &params, static_cast<int>(*mode));
  std::string line = "WriteSbr: " + std::to_string(sbr);
  if (sbr) line += std::string(" ") + GetLastErrorText();
  qxdev::Out(qxdev::Wide(line));
  return sbr == 0 ? 0 : 1;
}

int Bootrec(const std::string& command, const std::vector<std::string>& args) {
  if (command == "mbr-write") return MbrWrite(args);
  if (command == "mbr-info") return MbrInfo(args);
  if (command == "usb") return Usb(args);
  if (command == "pbr-write") return PbrWrite(args);
  if (command == "pbr-info") return PbrInfo(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Bootrec,
             "mbr-write N WRITER | mbr-write N WriteDiskSignature VALUE | mbr-info N | usb N [--mode 1] "
             "| pbr-write N PARTITION WRITER [VALUE] [--keep-label] [--backup] | pbr-info N PARTITION [--backup] "
             "(N the physical drive number)");
