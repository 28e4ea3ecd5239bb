// The machine's handle table: which processes hold the machine's disks and files open. Listed
// holders of disks.json are simulated processes; live processes are found through /proc.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qx/disks.h"
#include "qx/handles.h"

namespace qx::holders {

// Granted access masks of the three open modes.
inline constexpr uint32_t kReadAccess = 0x120089, kWriteAccess = 0x120116, kReadWriteAccess = 0x12019F;

// One open handle of a process on a disk, a volume or a file of a volume.
struct Entry {
  uint32_t pid = 0;
  uint64_t handle = 0;  // the handle's value inside its process
  uint32_t access = 0;  // granted access mask
  std::string name;     // \Device\HarddiskN\DRN, \Device\HarddiskVolumeN or that and "\path"
};

// What a process shows to one that opens it for query.
struct Process {
  uint32_t pid = 0;
  bool denied = false;       // a listed holder that refuses to be opened
  std::wstring commandLine;  // as the process was given it
  std::wstring image;        // its program's path: a Windows path on the machine, else the host path
  std::wstring imageDevice;  // the same in device form where it lies on a volume
};

// Every handle of the machine in table order: listed holders first, then live processes by pid.
std::vector<Entry> Scan(const std::string& root);
// One handle of a process, as it stands now: nullopt when it was closed or its process ended.
std::optional<Entry> Find(const std::string& root, uint32_t pid, uint64_t handle);
// A listed or live process; nullopt when there is none with that id.
std::optional<Process> Describe(const std::string& root, uint32_t pid);
// Whether a live process other than this one has the disk's image open. `opened` is this
// process's descriptor of the image (the asking handle's): when it is the file's only opening, no
// one else has it, and /proc is not walked.
bool ImageHeldByOthers(const std::string& root, const qx::disks::Disk& disk, int opened);

// A process opened for query (NtOpenProcess): its description at open and the rights granted.
class ProcessObject : public qx::handles::Object {
 public:
  ProcessObject(Process process, uint32_t access) : process_(std::move(process)), access_(access) {}
  const Process& process() const { return process_; }
  bool Grants(uint32_t rights) const { return (access_ & rights) != 0; }

 private:
  const Process process_;
  const uint32_t access_;
};

// A handle duplicated out of another process (NtDuplicateObject): its object's name only.
class ForeignObject : public qx::handles::Object {
 public:
  explicit ForeignObject(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

// Where the made-up memory of a queried process lies: its environment block, its parameters and
// its command line's text, each readable on its own.
inline constexpr uint64_t kPebAddress = 0x7FF500000000ull;
inline constexpr uint64_t kParametersAddress = kPebAddress + 0x1000;
inline constexpr uint64_t kCommandLineAddress = kPebAddress + 0x2000;

}  // namespace qx::holders
