// Firmware variables of a new machine, and the file form every reader and writer shares.
#include "qx/efivars.h"

#include <unistd.h>

#include <filesystem>

#include "qx/disks.h"
#include "qx/hostfile.h"
#include "qx/parttable.h"

namespace fs = std::filesystem;

namespace qx::efivars {
namespace {

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string* out, const std::u16string& text) {
  for (char16_t c : text) Put16(out, static_cast<uint16_t>(c));
  Put16(out, 0);
}

bool BareLowerGuid(const std::string& guid) {
  if (guid.size() != 36) return false;
  for (size_t i = 0; i < guid.size(); ++i) {
    char c = guid[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The hard-drive media node of a GPT partition, the file node and the end of the path.
std::string DevicePaths(const parttable::Entry& esp, uint32_t sectorSize) {
  std::string paths;
  paths += '\x04';
  paths += '\x01';
  Put16(&paths, 42);
  Put32(&paths, esp.number);
  Put64(&paths, esp.start / sectorSize);
  Put64(&paths, esp.length / sectorSize);
  paths.append(reinterpret_cast<const char*>(esp.id.data()), esp.id.size());
  paths += '\x02';  // GPT
  paths += '\x02';  // GUID signature
  const std::u16string file = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
  paths += '\x04';
  paths += '\x04';
  Put16(&paths, static_cast<uint16_t>(4 + 2 * (file.size() + 1)));
  PutText(&paths, file);
  paths += '\x7F';
  paths += '\xFF';
  Put16(&paths, 4);
  return paths;
}

// Disk 0's EFI system partition as its table lists it.
bool FindEsp(const std::string& root, parttable::Entry* esp, uint32_t* sectorSize) {
  disks::State state;
  std::string error;
  if (!disks::Load(root, &state, &error)) return false;
  const disks::Disk* disk = state.Find(0);
  int fd = disk ? disks::OpenImage(root, *disk, false) : -1;
  if (fd < 0) return false;
  parttable::Layout layout = parttable::Read({fd, disk->size, disk->sectorSize});
  ::close(fd);
  for (const auto& e : layout.entries)
    if (layout.style == parttable::Style::Gpt && e.typeGuid == parttable::kEspType) {
      *esp = e;
      *sectorSize = disk->sectorSize;
      return true;
    }
  return false;
}

}  // namespace

std::string FilePath(const std::string& root, const std::string& name, const std::string& guid) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return "";
  if (!BareLowerGuid(guid)) return "";
  return root + "/efivars/" + name + "-" + guid;
}

bool Write(const std::string& root, const std::string& name, const std::string& guid, uint32_t attributes,
           std::string_view data, std::string* error) {
  std::string path = FilePath(root, name, guid);
  if (path.empty()) {
    *error = "not a variable name: " + name + "-" + guid;
    return false;
  }
  std::error_code ec;
  fs::create_directories(root + "/efivars", ec);
  std::string bytes;
  Put32(&bytes, attributes);
  bytes.append(data);
  return hostfile::WriteAtomic(path, bytes, 0644, error);
}

std::string LoadOption(const std::u16string& description, std::string_view devicePaths) {
  std::string option;
  Put32(&option, 1);  // LOAD_OPTION_ACTIVE
  Put16(&option, static_cast<uint16_t>(devicePaths.size()));
  PutText(&option, description);
  option.append(devicePaths);
  return option;
}

bool Seed(const std::string& root, const machine::Description& desc, std::string* error) {
  if (desc.firmware == "bios") return true;
  std::error_code ec;
  if (fs::exists(FilePath(root, "BootCurrent", kGlobalGuid), ec)) return true;
  parttable::Entry esp;
  uint32_t sectorSize = 512;
  // A disk 0 laid out otherwise (made for BIOS, replaced by a test) has no boot manager option.
  if (!FindEsp(root, &esp, &sectorSize)) return true;
  std::string number;
  Put16(&number, 1);
  std::string option = LoadOption(u"Windows Boot Manager", DevicePaths(esp, sectorSize));
  return Write(root, "Boot0001", kGlobalGuid, kNvBsRt, option, error) &&
         Write(root, "BootOrder", kGlobalGuid, kNvBsRt, number, error) &&
         Write(root, "BootCurrent", kGlobalGuid, kBsRt, number, error);
}

}  // namespace qx::efivars
