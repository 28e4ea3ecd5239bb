// qxdev bootrec: the boot record library's MBR writers and matchers and the USB maker's boot
// record step on the machine's disks (N a physical drive number, the record at offset 0, the
// library sector size from the drive's geometry). Debugger lines go to stderr.
#include <windows.h>

#include <cstring>

#include "bootrecord/mbr.h"
#include "drive/access.h"
#include "drive/bootdata.h"
#include "drive/describe.h"
#include "drive/diag.h"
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
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Bootrec,
             "mbr-write N WRITER | mbr-write N WriteDiskSignature VALUE | mbr-info N | usb N [--mode 1] "
             "(N the physical drive number)");
