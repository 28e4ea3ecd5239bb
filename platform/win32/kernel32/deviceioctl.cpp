// Disk, volume and storage control codes on the layer's device handles; DOS device names.
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "diskdevice.h"
#include "holders.h"
#include "usbhub.h"
#include "letters.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "textout.h"
#include "volumefiles.h"

using qx::devices::DiskDevice;
using qx::devices::Kind;
using qx::text::Fail;
namespace pt = qx::parttable;

namespace {

GUID ToGuid(const pt::Guid& g) {
  GUID out;
  static_assert(sizeof out == 16);
  std::memcpy(&out, g.data(), 16);
  return out;
}

pt::Guid FromGuid(const GUID& g) {
  pt::Guid out;
  std::memcpy(out.data(), &g, 16);
  return out;
}

// An MBR entry's id is its volume's GUID, as Windows reports it.
PARTITION_INFORMATION_EX ToInfo(const pt::Layout& l, const pt::Entry& e, const std::string& serial) {
  PARTITION_INFORMATION_EX p{};
  p.PartitionStyle = static_cast<PARTITION_STYLE>(l.style);
  if (!e.Used()) return p;
  p.StartingOffset.QuadPart = static_cast<LONGLONG>(e.start);
  p.PartitionLength.QuadPart = static_cast<LONGLONG>(e.length);
  p.PartitionNumber = e.number;
  if (l.style == pt::Style::Gpt) {
    p.Gpt.PartitionType = ToGuid(e.typeGuid);
    p.Gpt.PartitionId = ToGuid(e.id);
    p.Gpt.Attributes = e.attributes;
    std::copy(e.name.begin(), e.name.begin() + std::min<size_t>(e.name.size(), 35), p.Gpt.Name);
  } else {
    p.Mbr.PartitionType = e.type;
    p.Mbr.BootIndicator = e.boot;
    p.Mbr.RecognizedPartition = pt::IsVolume(l, e);
    p.Mbr.HiddenSectors = e.hidden;
    pt::Guid id{};
    if (p.Mbr.RecognizedPartition && pt::ParseGuid(qx::disks::VolumeGuid(l, e.start, serial), &id))
      p.Mbr.PartitionId = ToGuid(id);
  }
  return p;
}

pt::Entry FromInfo(const PARTITION_INFORMATION_EX& p) {
  pt::Entry e;
  if (p.StartingOffset.QuadPart < 0 || p.PartitionLength.QuadPart < 0) {
    e.start = 1;  // refused by the table writer as misaligned
    e.length = 1;
    e.type = PARTITION_IFS;
    return e;
  }
  e.start = static_cast<uint64_t>(p.StartingOffset.QuadPart);
  e.length = static_cast<uint64_t>(p.PartitionLength.QuadPart);
  if (p.PartitionStyle == PARTITION_STYLE_GPT) {
    e.typeGuid = FromGuid(p.Gpt.PartitionType);
    e.id = FromGuid(p.Gpt.PartitionId);
    e.attributes = p.Gpt.Attributes;
    for (char16_t c : p.Gpt.Name) {
      if (!c) break;
      e.name.push_back(c);
    }
  } else {
    e.type = p.Mbr.PartitionType;
    e.boot = p.Mbr.BootIndicator;
  }
  if (!e.Used()) e = pt::Entry{};
  return e;
}

// The table as it stands on the disk of the handle, through the handle's image.
pt::Layout ReadLayout(const DiskDevice& dev, uint64_t diskSize) { return pt::Read({dev.fd, diskSize, dev.sectorSize}); }

class Call {
 public:
  Call(DiskDevice& dev, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
      : dev(dev),
        in(static_cast<const BYTE*>(in)),
        inSize(in ? inSize : 0),
        out(static_cast<BYTE*>(out)),
        outSize(out ? outSize : 0),
        returned(returned) {}

  // Answers `record` when the buffer holds it (122 otherwise).
  template <class T>
  BOOL Answer(const T& record) {
    if (outSize < sizeof(T)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    std::memcpy(out, &record, sizeof(T));
    return Done(sizeof(T));
  }
  BOOL Done(DWORD bytes) {
    if (returned) *returned = bytes;
    SetLastError(0);
    return TRUE;
  }

  DiskDevice& dev;
  const BYTE* in;
  DWORD inSize;
  BYTE* out;
  DWORD outSize;
  LPDWORD returned;
};

bool Record(const DiskDevice& dev, qx::disks::State* state, const qx::disks::Disk** disk) {
  return dev.Describe(state, disk);
}

BOOL Geometry(Call& c, bool ex) {
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (!Record(c.dev, &state, &d)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  DISK_GEOMETRY g{};
  g.MediaType = d->removable ? RemovableMedia : FixedMedia;
  g.TracksPerCylinder = d->heads;
  g.SectorsPerTrack = d->sectorsPerTrack;
  g.BytesPerSector = d->sectorSize;
  g.Cylinders.QuadPart =
      static_cast<LONGLONG>(d->size / (static_cast<uint64_t>(d->heads) * d->sectorsPerTrack * d->sectorSize));
  if (!ex) return c.Answer(g);
  const DWORD base = offsetof(DISK_GEOMETRY_EX, Data);
  if (c.outSize < base) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  DISK_GEOMETRY_EX head{};
  head.Geometry = g;
  head.DiskSize.QuadPart = static_cast<LONGLONG>(d->size);
  std::memcpy(c.out, &head, base);
  DWORD done = base;
  if (c.outSize >= base + sizeof(DISK_PARTITION_INFO)) {
    pt::Layout l = ReadLayout(c.dev, d->size);
    DISK_PARTITION_INFO p{};
    p.SizeOfPartitionInfo = sizeof p;
    p.PartitionStyle = static_cast<PARTITION_STYLE>(l.style);
    if (l.style == pt::Style::Mbr) p.Mbr.Signature = l.signature;
    if (l.style == pt::Style::Gpt) p.Gpt.DiskId = ToGuid(l.diskId);
    std::memcpy(c.out + done, &p, sizeof p);
    done += sizeof p;
    if (c.outSize >= done + sizeof(DISK_DETECTION_INFO)) {
      DISK_DETECTION_INFO detect{};
      detect.SizeOfDetectInfo = sizeof detect;
      detect.DetectionType = DetectNone;
      std::memcpy(c.out + done, &detect, sizeof detect);
      done += sizeof detect;
    }
  }
  return c.Done(done);
}

BOOL GetLayout(Call& c) {
  if (c.dev.kind != Kind::Disk) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  pt::Layout l = ReadLayout(c.dev, c.dev.length);
  qx::disks::State state;
  const qx::disks::Disk* d = nullptr;
  const std::string serial = Record(c.dev, &state, &d) ? d->serial : "";
  const DWORD header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  DWORD need = header + static_cast<DWORD>(l.entries.size() * sizeof(PARTITION_INFORMATION_EX));
  if (c.outSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memset(c.out, 0, need);
  auto* info = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(c.out);
  info->PartitionStyle = static_cast<DWORD>(l.style);
  info->PartitionCount = static_cast<DWORD>(l.entries.size());
  if (l.style == pt::Style::Mbr) info->Mbr.Signature = l.signature;
  if (l.style == pt::Style::Gpt) {
    info->Gpt.DiskId = ToGuid(l.diskId);
    info->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(l.firstUsable * c.dev.sectorSize);
    info->Gpt.UsableLength.QuadPart = static_cast<LONGLONG>((l.lastUsable + 1 - l.firstUsable) * c.dev.sectorSize);
    info->Gpt.MaxPartitionCount = 128;
  }
  for (size_t i = 0; i < l.entries.size(); ++i) {
    PARTITION_INFORMATION_EX p = ToInfo(l, l.entries[i], serial);
    std::memcpy(c.out + header + i * sizeof p, &p, sizeof p);
  }
  return c.Done(need);
}

// A disk that holds the machine's folder-backed volumes keeps its table.
bool HoldsFolderVolumes(const DiskDevice& dev) { return !dev.folderRanges.empty(); }

BOOL Rescanned(Call& c, bool ok = true) {
  std::string error;
  if (!ok) return FALSE;
  if (!qx::disks::Rescan(c.dev.root, c.dev.disk, &error)) return Fail(ERROR_IO_DEVICE, FALSE);
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (Record(c.dev, &state, &d))
    for (const auto& v : d->volumes) qx::volfiles::Changed(v.guid);
  return c.Done(0);
}

BOOL SetLayout(Call& c) {
  if (c.dev.kind != Kind::Disk) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  const DWORD header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  if (c.inSize < header) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DRIVE_LAYOUT_INFORMATION_EX head;
  std::memcpy(&head, c.in, header);
  if (head.PartitionCount > 1024 || c.inSize < header + head.PartitionCount * sizeof(PARTITION_INFORMATION_EX) ||
      head.PartitionStyle > PARTITION_STYLE_GPT)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (HoldsFolderVolumes(c.dev)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  pt::Layout l;
  l.style = static_cast<pt::Style>(head.PartitionStyle);
  l.signature = head.Mbr.Signature;
  if (l.style == pt::Style::Gpt) l.diskId = FromGuid(head.Gpt.DiskId);
  for (DWORD i = 0; i < head.PartitionCount; ++i) {
    PARTITION_INFORMATION_EX p;
    std::memcpy(&p, c.in + header + i * sizeof p, sizeof p);
    if (p.PartitionStyle != static_cast<PARTITION_STYLE>(head.PartitionStyle))
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
    pt::Entry e = FromInfo(p);
    if (l.style == pt::Style::Gpt && !e.Used()) continue;
    l.entries.push_back(e);
  }
  if (uint32_t e = pt::Write(c.dev.Image(), l)) return Fail(e, FALSE);
  return Rescanned(c);
}

BOOL CreateDisk(Call& c) {
  if (c.dev.kind != Kind::Disk) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (c.inSize < sizeof(CREATE_DISK)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  CREATE_DISK cd;
  std::memcpy(&cd, c.in, sizeof cd);
  if (cd.PartitionStyle > PARTITION_STYLE_RAW) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (HoldsFolderVolumes(c.dev)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  pt::Guid id = FromGuid(cd.Gpt.DiskId);
  if (cd.PartitionStyle == PARTITION_STYLE_GPT && pt::IsZero(id)) id = pt::RandomGuid();
  if (uint32_t e = pt::Create(c.dev.Image(), static_cast<pt::Style>(cd.PartitionStyle), cd.Mbr.Signature, id))
    return Fail(e, FALSE);
  return Rescanned(c);
}

// The handle's partition as the table has it now; the record's place when the table moved on.
PARTITION_INFORMATION_EX HandlePartition(const DiskDevice& dev, const qx::disks::Disk& d, pt::Layout* layout) {
  *layout = ReadLayout(dev, d.size);
  PARTITION_INFORMATION_EX p{};
  p.PartitionStyle = static_cast<PARTITION_STYLE>(layout->style);
  if (dev.kind == Kind::Disk) {
    p.PartitionLength.QuadPart = static_cast<LONGLONG>(d.size);
    return p;
  }
  for (const auto& e : layout->entries)
    if (e.Used() && e.start == dev.base) return ToInfo(*layout, e, d.serial);
  p.StartingOffset.QuadPart = static_cast<LONGLONG>(dev.base);
  p.PartitionLength.QuadPart = static_cast<LONGLONG>(dev.length);
  p.PartitionNumber = dev.partition;
  return p;
}

BOOL PartitionInfo(Call& c, bool ex) {
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (!Record(c.dev, &state, &d)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  pt::Layout l;
  PARTITION_INFORMATION_EX p = HandlePartition(c.dev, *d, &l);
  if (ex) return c.Answer(p);
  if (l.style == pt::Style::Gpt) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  PARTITION_INFORMATION old{};
  old.StartingOffset = p.StartingOffset;
  old.PartitionLength = p.PartitionLength;
  old.PartitionNumber = p.PartitionNumber;
  old.HiddenSectors = p.Mbr.HiddenSectors;
  old.PartitionType = p.Mbr.PartitionType;
  old.BootIndicator = p.Mbr.BootIndicator;
  old.RecognizedPartition = p.Mbr.RecognizedPartition;
  return c.Answer(old);
}

BOOL Extents(Call& c) {
  if (c.dev.kind == Kind::Disk) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  const DWORD header = offsetof(VOLUME_DISK_EXTENTS, Extents);
  if (c.outSize < sizeof(VOLUME_DISK_EXTENTS)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  DWORD count = 1;
  for (const auto& rule : c.dev.rules)
    if (rule.kind == qx::faults::DiskRule::Kind::Extents && qx::devices::Consume(rule.id, rule.times))
      count = static_cast<DWORD>(rule.value);
  DWORD fits = (c.outSize - header) / sizeof(DISK_EXTENT);
  DWORD filled = std::min(count, fits);
  std::memset(c.out, 0, header + filled * sizeof(DISK_EXTENT));
  reinterpret_cast<VOLUME_DISK_EXTENTS*>(c.out)->NumberOfDiskExtents = count;
  for (DWORD i = 0; i < filled; ++i) {
    DISK_EXTENT e{};
    e.DiskNumber = c.dev.disk + i;  // a spanned volume goes on over the next disks
    e.StartingOffset.QuadPart = static_cast<LONGLONG>(i ? 1 << 20 : c.dev.base);
    e.ExtentLength.QuadPart = static_cast<LONGLONG>(c.dev.length);
    std::memcpy(c.out + header + i * sizeof e, &e, sizeof e);
  }
  if (c.returned) *c.returned = header + filled * static_cast<DWORD>(sizeof(DISK_EXTENT));
  if (filled < count) return Fail(ERROR_MORE_DATA, FALSE);
  SetLastError(0);
  return TRUE;
}

BOOL QueryProperty(Call& c) {
  if (c.inSize < sizeof(STORAGE_PROPERTY_QUERY)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  STORAGE_PROPERTY_QUERY q;
  std::memcpy(&q, c.in, sizeof q);
  if (q.PropertyId != StorageDeviceProperty) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  if (q.QueryType == PropertyExistsQuery) return c.Done(0);
  if (q.QueryType != PropertyStandardQuery) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (!Record(c.dev, &state, &d)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (c.outSize < sizeof(STORAGE_DESCRIPTOR_HEADER)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::string texts;
  STORAGE_DEVICE_DESCRIPTOR desc{};
  desc.Version = sizeof desc;
  desc.RemovableMedia = d->removable;
  desc.BusType = static_cast<STORAGE_BUS_TYPE>(qx::disks::BusType(d->bus));
  DWORD* offsets[] = {&desc.VendorIdOffset, &desc.ProductIdOffset, &desc.ProductRevisionOffset,
                      &desc.SerialNumberOffset};
  const std::string* values[] = {&d->vendor, &d->product, &d->revision, &d->serial};
  for (int i = 0; i < 4; ++i) {
    if (values[i]->empty()) continue;
    *offsets[i] = static_cast<DWORD>(sizeof desc + texts.size());
    texts += *values[i];
    texts += '\0';
  }
  desc.Size = static_cast<DWORD>(sizeof desc + texts.size());
  std::string all(reinterpret_cast<const char*>(&desc), sizeof desc);
  all += texts;
  DWORD n = std::min<DWORD>(c.outSize, desc.Size);
  std::memcpy(c.out, all.data(), n);
  return c.Done(n);
}

BOOL Hotplug(Call& c) {
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (!Record(c.dev, &state, &d)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  STORAGE_HOTPLUG_INFO h{};
  h.Size = sizeof h;
  h.MediaRemovable = d->removable;
  h.MediaHotplug = d->removable;
  h.DeviceHotplug = d->bus == "usb";
  return c.Answer(h);
}

BOOL Lock(Call& c) {
  if (c.dev.folderBacked) return Fail(ERROR_ACCESS_DENIED, FALSE);
  qx::disks::State state;
  const qx::disks::Disk* d;
  if (!Record(c.dev, &state, &d)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  for (const auto& h : d->holders)
    if (c.dev.kind == Kind::Disk || qx::disks::SameGuid(h.volume, c.dev.guid)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (qx::devices::OthersOpen(c.dev)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Another process with the image open would write beside the lock's owner.
  if (qx::holders::ImageHeldByOthers(c.dev.root, *d, c.dev.fd)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  std::lock_guard<std::mutex> lock(c.dev.mutex);
  if (!c.dev.guid.empty() && c.dev.lockUse < 0)
    if (uint32_t e = qx::volfiles::TakeUse(c.dev.guid, qx::volfiles::Use::Lock, &c.dev.lockUse)) return Fail(e, FALSE);
  c.dev.locked = true;
  return c.Done(0);
}

BOOL Unlock(Call& c) {
  std::lock_guard<std::mutex> lock(c.dev.mutex);
  if (c.dev.lockUse >= 0) ::close(c.dev.lockUse);
  c.dev.lockUse = -1;
  c.dev.locked = false;
  return c.Done(0);
}

// Files opened afterwards on the volume through other handles give ERROR_NOT_READY while this
// handle stays open, as a dismounted volume that its dismounter keeps from mounting again.
BOOL Dismount(Call& c) {
  std::lock_guard<std::mutex> lock(c.dev.mutex);
  if (!c.dev.guid.empty() && !c.dev.folderBacked && c.dev.dismountUse < 0)
    if (uint32_t e = qx::volfiles::TakeUse(c.dev.guid, qx::volfiles::Use::Dismount, &c.dev.dismountUse))
      return Fail(e, FALSE);
  c.dev.dismounted = true;
  if (!c.dev.guid.empty()) qx::volfiles::Changed(c.dev.guid);
  return c.Done(0);
}

// An empty drive (a card reader without its card) answers its number and properties only.
bool NeedsMedia(DWORD code) {
  switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
    case IOCTL_DISK_CREATE_DISK:
    case IOCTL_DISK_GET_PARTITION_INFO:
    case IOCTL_DISK_GET_PARTITION_INFO_EX:
      return true;
    default:
      return false;
  }
}

}  // namespace

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  if (lpOverlapped) qx::Fixme("DeviceIoControl", "overlapped ignored: the request completes before the call returns");
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto object = qx::handles::Lookup(hDevice);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (auto hub = qx::usbhub::Control(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                                     lpBytesReturned))
    return *hub;
  auto dev = std::dynamic_pointer_cast<DiskDevice>(object);
  if (!dev) return Fail(ERROR_INVALID_FUNCTION, FALSE);
  if (uint32_t e = dev->Connected()) return Fail(e, FALSE);
  DWORD needs = (dwIoControlCode >> 14) & 3;
  if (((needs & FILE_READ_ACCESS) && !dev->canRead) || ((needs & FILE_WRITE_ACCESS) && !dev->canWrite))
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!dev->media && NeedsMedia(dwIoControlCode)) return Fail(ERROR_NOT_READY, FALSE);
  Call c(*dev, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesReturned);
  switch (dwIoControlCode) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
      return Geometry(c, false);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
      return Geometry(c, true);
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
      return GetLayout(c);
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
      return SetLayout(c);
    case IOCTL_DISK_CREATE_DISK:
      return CreateDisk(c);
    case IOCTL_DISK_UPDATE_PROPERTIES:
      return Rescanned(c);
    case IOCTL_DISK_GET_PARTITION_INFO:
      return PartitionInfo(c, false);
    case IOCTL_DISK_GET_PARTITION_INFO_EX:
      return PartitionInfo(c, true);
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
      return Extents(c);
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      STORAGE_DEVICE_NUMBER n{FILE_DEVICE_DISK, dev->disk, dev->partition};
      return c.Answer(n);
    }
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return QueryProperty(c);
    case IOCTL_STORAGE_GET_HOTPLUG_INFO:
      return Hotplug(c);
    case FSCTL_LOCK_VOLUME:
      return Lock(c);
    case FSCTL_UNLOCK_VOLUME:
      return Unlock(c);
    case FSCTL_DISMOUNT_VOLUME:
      return Dismount(c);
    case FSCTL_ALLOW_EXTENDED_DASD_IO:
      return c.Done(0);
    default:
      return Fail(ERROR_INVALID_FUNCTION, FALSE);
  }
}

namespace {

// "HARDDISKNPARTITIONM": the partition's volume device, else the partition itself; "CDROMN" and
// "FLOPPYN" on disks of that kind.
std::optional<std::string> PartitionDevice(const qx::disks::State& state, const std::string& upper) {
  for (const char* kind : {"CDROM", "FLOPPY"}) {
    std::string prefix = kind;
    if (upper.rfind(prefix, 0) != 0 || upper.size() == prefix.size() || upper.size() > prefix.size() + 3 ||
        upper.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    uint32_t index = static_cast<uint32_t>(std::stoul(upper.substr(prefix.size()))), seen = 0;
    std::string lower = prefix == "CDROM" ? "cdrom" : "floppy";
    for (const auto& d : state.disks)
      if (d.kind == lower && seen++ == index)
        return std::string(prefix == "CDROM" ? "\\Device\\CdRom" : "\\Device\\Floppy") + std::to_string(index);
    return std::nullopt;
  }
  if (upper.rfind("HARDDISK", 0) != 0) return std::nullopt;
  size_t p = upper.find("PARTITION", 8);
  if (p == std::string::npos || p == 8 || p > 12 || upper.size() == p + 9 || upper.size() > p + 12 ||
      upper.find_first_not_of("0123456789", 8) != p ||
      upper.find_first_not_of("0123456789", p + 9) != std::string::npos)
    return std::nullopt;
  std::string device = "\\Device\\Harddisk" + upper.substr(8, p - 8) + "\\Partition" + upper.substr(p + 9);
  auto target = qx::letters::DeviceTarget(state, device);
  if (!target) return std::nullopt;
  if (const auto* v = target->guid.empty() ? nullptr : state.FindVolume(target->guid))
    return "\\Device\\HarddiskVolume" + std::to_string(v->device);
  return device;
}

}  // namespace

DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax) {
  if (!lpDeviceName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  std::string name = qx::utf8::Encode(lpDeviceName);
  std::string upper = name;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(qx::machine::Root(), &state, &error)) return Fail(ERROR_FILE_NOT_FOUND, 0u);
  std::string target;
  if (upper.rfind("PHYSICALDRIVE", 0) == 0 && upper.size() > 13 && upper.size() <= 22 &&
      upper.find_first_not_of("0123456789", 13) == std::string::npos) {
    uint32_t n = static_cast<uint32_t>(std::stoul(upper.substr(13)));
    if (state.Find(n)) target = "\\Device\\Harddisk" + std::to_string(n) + "\\DR" + std::to_string(n);
  } else {
    std::string guid;
    if (upper.size() == 2 && upper[1] == ':' && upper[0] >= 'A' && upper[0] <= 'Z') {
      auto it = state.mounts.find(upper[0]);
      auto dos = state.dosDevices.find(upper[0]);
      if (it != state.mounts.end()) guid = it->second;
      if (dos != state.dosDevices.end()) target = dos->second;
    } else if (auto partition = PartitionDevice(state, upper)) {
      target = *partition;
    } else if (upper.rfind("VOLUME{", 0) == 0 && upper.size() == 44) {
      guid = name.substr(6);
    }
    if (const auto* v = guid.empty() ? nullptr : state.FindVolume(guid))
      target = "\\Device\\HarddiskVolume" + std::to_string(v->device);
  }
  if (target.empty()) return Fail(ERROR_FILE_NOT_FOUND, 0u);
  std::wstring text = qx::utf8::Decode(target);
  text.push_back(L'\0');
  text.push_back(L'\0');
  if (!lpTargetPath || ucchMax < text.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  std::wmemcpy(lpTargetPath, text.data(), text.size());
  return static_cast<DWORD>(text.size());
}

DWORD QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax) {
  if (!lpDeviceName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  int n = MultiByteToWideChar(CP_ACP, 0, lpDeviceName, -1, nullptr, 0);
  if (n <= 0) return 0;
  std::wstring name(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, lpDeviceName, -1, name.data(), n);
  wchar_t wide[128];
  DWORD len = QueryDosDeviceW(name.c_str(), wide, 128);
  if (!len) return 0;
  if (!lpTargetPath || ucchMax < len) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  // Device names are ASCII.
  for (DWORD i = 0; i < len; ++i) lpTargetPath[i] = static_cast<char>(wide[i]);
  return len;
}
