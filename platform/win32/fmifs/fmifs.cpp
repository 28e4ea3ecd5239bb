// fmifs.dll: FormatEx over Debian's mkfs.fat and mkntfs on the image range of a disk volume, with
// the callback protocol of the system library, and EnableVolumeCompression. A module of its own
// so that a machine can lack it or hide its export.
#include <fcntl.h>
#include <fmifs.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qx/disks.h"
#include "qx/fatfs.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/utf8.h"

extern char** environ;

namespace {

constexpr uint32_t kFat12Clusters = 4085, kFat16Clusters = 65524;
constexpr uint64_t kFat32Limit = 32ull << 30;
constexpr DWORD kMaxFatCluster = 65536, kMaxNtfsCluster = 2u << 20;
// Progress: a full format's zeroing runs up to 80 in eight steps, the tool's end reports 90.
constexpr uint64_t kZeroSteps = 8, kZeroedPercent = 80;
constexpr DWORD kMadePercent = 90;

struct Target {
  qx::disks::Disk disk;
  qx::disks::Volume volume;
  std::string image;
};

// The GUID of "\\?\Volume{GUID}" with or without its backslash, else empty.
std::string VolumeGuid(const wchar_t* root) {
  std::wstring r = root ? root : L"";
  const std::wstring prefix = L"\\\\?\\Volume";
  if (r.compare(0, prefix.size(), prefix) != 0) return "";
  r.erase(0, prefix.size());
  if (!r.empty() && r.back() == L'\\') r.pop_back();
  return r.size() == 38 && r.front() == L'{' && r.back() == L'}' ? qx::utf8::Encode(r) : "";
}

// 0, or the callback command that says why the volume cannot be formatted.
DWORD FindTarget(const wchar_t* root, Target* t) {
  qx::disks::State state;
  std::string error;
  const qx::disks::Disk* disk = nullptr;
  const qx::disks::Volume* volume = nullptr;
  if (qx::disks::Load(qx::machine::Root(), &state, &error)) volume = state.FindVolume(VolumeGuid(root), &disk);
  if (!volume) return FCC_DONE;  // an unknown volume: the format simply fails
  if (!volume->folder.empty()) return FCC_ACCESS_DENIED;
  if (!disk->media) return FCC_NO_MEDIA_IN_DRIVE;
  for (const auto& h : disk->holders)
    if (h.volume.empty() || qx::disks::SameGuid(h.volume, volume->guid)) return FCC_VOLUME_IN_USE;
  auto image = qx::disks::ImagePath(qx::machine::Root(), *disk);
  if (!image) return FCC_ACCESS_DENIED;
  *t = {*disk, *volume, *image};
  return 0;
}

bool ClusterFits(DWORD cluster, uint32_t sectorSize, DWORD most) {
  return cluster == 0 || ((cluster & (cluster - 1)) == 0 && cluster >= sectorSize && cluster <= most);
}

bool LabelFits(const std::wstring& name, const std::wstring& label) {
  if (name == L"NTFS") return label.size() <= 32;
  if (label.find_first_of(L"*?.,;:/\\|+=<>[]\"") != std::wstring::npos) return false;
  if (label.empty()) return true;
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_OEMCP, 0, label.data(), static_cast<int>(label.size()), nullptr, 0, nullptr, &lossy);
  return n > 0 && n <= 11 && !lossy;
}

// Runs a tool from /usr/sbin (no shell), its output captured: 0 and nothing, or its last line.
bool RunTool(const std::vector<std::string>& args, std::string* lastLine) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int e = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (e == 0) waitpid(pid, &status, 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  *lastLine =
      e ? args[0] + ": " + strerror(e) : text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (lastLine->empty()) *lastLine = args[0] + " failed";
  return e == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every sector of the range reads zero afterwards and takes no space.
bool PunchRange(const std::string& image, uint64_t offset, uint64_t length) {
  int fd = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(length)) == 0;
  close(fd);
  return ok;
}

// The data extents of the scratch file copied into the image at the offset.
bool CopyExtents(const std::string& from, const std::string& image, uint64_t offset) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC), out = open(image.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> block(1 << 20);
  for (off_t at = 0; ok;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    for (off_t p = data; ok && p < hole; p += static_cast<off_t>(block.size())) {
      size_t n = static_cast<size_t>(std::min<off_t>(hole - p, static_cast<off_t>(block.size())));
      ok = pread(in, block.data(), n, p) == static_cast<ssize_t>(n) &&
           pwrite(out, block.data(), n, static_cast<off_t>(offset) + p) == static_cast<ssize_t>(n);
    }
    at = hole;
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

std::string Serial() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[16];
  snprintf(text, sizeof text, "%04X%04X", (t.wHour * 256u + t.wMinute + t.wYear) & 0xFFFF,
           (t.wMonth * 256u + t.wDay + t.wSecond * 256u + t.wMilliseconds / 10u) & 0xFFFF);
  return text;
}

// The sectors per cluster mkfs.fat gets and the FAT bits; 0 bits when the size fits no FAT.
struct FatPlan {
  uint32_t perCluster = 0;
  int bits = 0;
};

FatPlan PlanFat(const Target& t, DWORD cluster, bool fat32) {
  const uint32_t ss = t.disk.sectorSize;
  const uint64_t sectors = t.volume.length / ss;
  if (fat32) return {cluster / ss, t.volume.length <= kFat32Limit ? 32 : 0};
  for (uint32_t c = cluster ? cluster : ss; c <= kMaxFatCluster; c *= 2) {
    const uint64_t clusters = sectors / (c / ss);
    if (clusters <= kFat16Clusters) return {c / ss, clusters < kFat12Clusters ? 12 : 16};
    if (cluster) break;
  }
  return {};
}

bool RunMkfsFat(const Target& t, const FatPlan& plan, std::string* line) {
  const uint32_t ss = t.disk.sectorSize;
  std::vector<std::string> args = {"/usr/sbin/mkfs.fat",
                                   "-F",
                                   std::to_string(plan.bits),
                                   "--offset",
                                   std::to_string(t.volume.offset / ss),
                                   "-S",
                                   std::to_string(ss),
                                   "-h",
                                   std::to_string(t.volume.offset / ss),
                                   "-g",
                                   std::to_string(t.disk.heads) + "/" + std::to_string(t.disk.sectorsPerTrack),
                                   "-i",
                                   Serial()};
  if (plan.perCluster) args.insert(args.end(), {"-s", std::to_string(plan.perCluster)});
  args.insert(args.end(), {t.image, std::to_string(t.volume.length / 1024)});
  return RunTool(args, line);
}

bool RunMkntfs(const Target& t, DWORD cluster, const std::wstring& label, std::string* line) {
  const uint32_t ss = t.disk.sectorSize;
  std::string scratch = qx::machine::Root() + "/fmifs-" + std::to_string(getpid()) + ".ntfs";
  int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(t.volume.length)) == 0;
  if (fd >= 0) close(fd);
  std::vector<std::string> args = {"/usr/sbin/mkntfs",
                                   "-F",
                                   "-Q",
                                   "-q",
                                   "-s",
                                   std::to_string(ss),
                                   "-p",
                                   std::to_string(t.volume.offset / ss),
                                   "-H",
                                   std::to_string(t.disk.heads),
                                   "-S",
                                   std::to_string(t.disk.sectorsPerTrack)};
  if (cluster) args.insert(args.end(), {"-c", std::to_string(cluster)});
  if (!label.empty()) args.insert(args.end(), {"-L", qx::utf8::Encode(label)});
  args.push_back(scratch);
  ok = ok && RunTool(args, line);
  if (ok && !(PunchRange(t.image, t.volume.offset, t.volume.length) && CopyExtents(scratch, t.image, t.volume.offset)))
    *line = "could not copy the new file system into the disk image", ok = false;
  unlink(scratch.c_str());
  return ok;
}

uint32_t WriteFatLabel(const Target& t, const std::wstring& label) {
  if (label.empty()) return 0;
  uint8_t bytes[11];
  std::memset(bytes, ' ', 11);
  char oem[32];
  int n =
      WideCharToMultiByte(CP_OEMCP, 0, label.data(), static_cast<int>(label.size()), oem, sizeof oem, nullptr, nullptr);
  for (int i = 0; i < n && i < 11; ++i)
    bytes[i] = static_cast<uint8_t>(oem[i] >= 'a' && oem[i] <= 'z' ? oem[i] - 32 : oem[i]);
  int fd = qx::disks::OpenImage(qx::machine::Root(), t.disk, true);
  if (fd < 0) return ERROR_WRITE_PROTECT;
  qx::fatfs::FileRange range(fd, t.volume.offset, t.volume.length);
  uint32_t e = qx::fatfs::SetRootLabel(range, bytes);
  close(fd);
  return e;
}

// The volume's "compressed" mark in disks.json: set by compression, cleared by a new file system.
bool RecordCompressed(const std::string& guid, bool on) {
  std::string error;
  return qx::disks::Update(
      qx::machine::Root(),
      [&](qx::disks::State& s, std::string* why) {
        for (auto& d : s.disks)
          for (auto& v : d.volumes)
            if (qx::disks::SameGuid(v.guid, guid)) return v.compressed = on, true;
        *why = "the volume is gone";
        return false;
      },
      &error);
}

// The tool's last line as the output record, in the OEM code page.
void ReportOutput(PFMIFSCALLBACK callback, const std::string& utf8) {
  std::wstring wide = qx::utf8::Decode(utf8);
  std::string oem(wide.size() * 2 + 1, '\0');
  int n = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), oem.data(),
                              static_cast<int>(oem.size()), nullptr, nullptr);
  oem.resize(static_cast<size_t>(n > 0 ? n : 0));
  TEXTOUTPUT output{1, oem.data()};
  callback(FCC_OUTPUT, 0, &output);
}

bool Progress(PFMIFSCALLBACK callback, DWORD percent) { return callback(FCC_PROGRESS, 0, &percent); }

bool Fail(PFMIFSCALLBACK callback, DWORD command) {
  if (command == FCC_DONE) {
    BOOLEAN failed = FALSE;
    return callback(FCC_DONE, 0, &failed);
  }
  return callback(command, 0, nullptr);
}

// A full format's zeroing, reported in steps up to kZeroedPercent; false once stopped.
bool Zero(const Target& t, PFMIFSCALLBACK callback) {
  const uint64_t ss = t.disk.sectorSize, step = (t.volume.length / kZeroSteps + ss - 1) / ss * ss;
  for (uint64_t at = 0, i = 1; at < t.volume.length; at += step, ++i) {
    if (!PunchRange(t.image, t.volume.offset + at, std::min(step, t.volume.length - at))) {
      ReportOutput(callback, "could not zero the volume");
      return false;
    }
    if (!Progress(callback, static_cast<DWORD>(std::min<uint64_t>(i, kZeroSteps) * kZeroedPercent / kZeroSteps)))
      return false;
  }
  return true;
}

// The tool, the label, the volume's fresh record, then 100 and done; a failure reports the reason.
void MakeFileSystem(const Target& t, bool ntfs, const FatPlan& plan, DWORD cluster, const std::wstring& label,
                    PFMIFSCALLBACK callback) {
  std::string line;
  bool ok = ntfs ? RunMkntfs(t, cluster, label, &line) : RunMkfsFat(t, plan, &line);
  if (ok && !ntfs && WriteFatLabel(t, label)) line = "could not write the volume label", ok = false;
  if (ok && !RecordCompressed(t.volume.guid, false)) line = "could not record the new file system", ok = false;
  if (!ok) return ReportOutput(callback, line);
  if (!Progress(callback, kMadePercent) || !Progress(callback, 100)) return;
  BOOLEAN done = TRUE;
  callback(FCC_DONE, 0, &done);
}

// The file systems the system knows but this library does not make.
bool IsOtherFileSystem(const std::wstring& name) {
  for (const wchar_t* other : {L"UDF", L"exFAT", L"ReFS", L"ext2", L"ext3", L"ext4"})
    if (name == other) return true;
  return false;
}

bool RuleMatches(const std::string& format, const std::wstring& name) {
  if (format == "*") return true;
  if (format == "NTFS") return name == L"NTFS";
  return name == L"FAT" || name == L"FAT32";
}

// The format fault rule in force for the name; each fires its times per process.
std::optional<qx::faults::FormatRule> FaultFor(const std::wstring& name) {
  static std::mutex mutex;
  static std::map<std::string, uint64_t> fired;  // mutex
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& r : qx::faults::FormatRules()) {
    if (!RuleMatches(r.format, name)) continue;
    uint64_t& count =
        fired[r.format + "/" + std::to_string(r.command) + "/" + r.text + "/" + std::to_string(r.times.value_or(0))];
    if (r.times && count >= *r.times) continue;
    ++count;
    return r;
  }
  return std::nullopt;
}

void CallBackFault(PFMIFSCALLBACK callback, const qx::faults::FormatRule& rule) {
  if (rule.command == FCC_OUTPUT) return ReportOutput(callback, rule.text);
  Fail(callback, rule.command);
}

// The checks, then the tool; each step's answer may stop the format.
void Format(const wchar_t* root, const std::wstring& name, const std::wstring& label, bool quick, DWORD cluster,
            PFMIFSCALLBACK callback) {
  Target t;
  if (DWORD command = FindTarget(root, &t)) return (void)Fail(callback, command);
  if (auto fault = FaultFor(name)) return CallBackFault(callback, *fault);
  const bool ntfs = name == L"NTFS", fat32 = name == L"FAT32";
  if (!ntfs && !fat32 && name != L"FAT")
    return (void)Fail(callback, IsOtherFileSystem(name) ? FCC_INCOMPATIBLE_FILE_SYSTEM : FCC_DONE);
  if (!ClusterFits(cluster, t.disk.sectorSize, ntfs ? kMaxNtfsCluster : kMaxFatCluster))
    return (void)Fail(callback, FCC_CLUSTER_SIZE_TOO_SMALL);
  if (!LabelFits(name, label)) return (void)Fail(callback, FCC_BAD_LABEL);
  // Another handle on the volume (or on the disk with write access) keeps it in use.
  std::wstring path = std::wstring(root);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return (void)Fail(callback, FCC_VOLUME_IN_USE);
  FatPlan plan = ntfs ? FatPlan{} : PlanFat(t, cluster, fat32);
  bool go = Progress(callback, 0);
  if (go && !ntfs && plan.bits == 0) go = false, Fail(callback, FCC_VOLUME_TOO_BIG);
  if (go && !quick) go = Zero(t, callback);
  if (go) MakeFileSystem(t, ntfs, plan, cluster, label, callback);
  CloseHandle(h);
}

}  // namespace

extern "C" {

// Linux: mkfs.fat (FAT 12 or 16 by cluster count, FAT32 up to 32 GiB) or mkntfs on the image range
// of "\\?\Volume{GUID}"; results only through the callback on this thread.
__attribute__((visibility("default"))) VOID WINAPI FormatEx(PWCHAR DriveRoot, DWORD MediaFlag, PWCHAR Format,
                                                            PWCHAR Label, BOOL QuickFormat, ULONG ClusterSize,
                                                            PFMIFSCALLBACK Callback) {
  (void)MediaFlag;
  if (!Callback) return;
  ::Format(DriveRoot, Format ? Format : L"", Label ? Label : L"", QuickFormat, ClusterSize, Callback);
}

// Linux: TRUE for an NTFS image volume with clusters of 4,096 bytes or less, recorded in disks.json
// ("compressed"); else FALSE with ERROR_INVALID_FUNCTION.
__attribute__((visibility("default"))) BOOLEAN WINAPI EnableVolumeCompression(PWCHAR DriveRoot,
                                                                              USHORT CompressionFlags) {
  (void)CompressionFlags;
  Target t;
  std::wstring root = DriveRoot ? DriveRoot : L"";
  if (!root.empty() && root.back() == L'\\') root.pop_back();
  uint8_t boot[512] = {};
  int fd = FindTarget(root.c_str(), &t) ? -1 : qx::disks::OpenImage(qx::machine::Root(), t.disk, false);
  bool read = fd >= 0 && pread(fd, boot, sizeof boot, static_cast<off_t>(t.volume.offset)) == sizeof boot;
  if (fd >= 0) close(fd);
  const uint32_t cluster = (boot[11] | boot[12] << 8) * static_cast<uint32_t>(boot[13]);
  if (!read || std::memcmp(boot + 3, "NTFS    ", 8) != 0 || cluster > 4096 || !RecordCompressed(t.volume.guid, true)) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
