#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qx/disks.h"
#include "qx/testing.h"

namespace qx::fuzz {

const std::string& Machine() {
  // Left to the process's end, when libFuzzer or the replay returns from main.
  static auto machine = std::make_unique<qx::test::TempMachine>();
  return machine->Root();
}

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

bool WriteFresh(const std::string& path, std::string_view bytes, uint64_t size) {
  return WriteFresh(path, {Piece{0, bytes}}, size);
}

bool WriteFresh(const std::string& path, std::initializer_list<Piece> pieces, uint64_t size) {
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  uint64_t end = 0;
  for (const Piece& p : pieces) {
    ok = ok &&
         ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.at)) == static_cast<ssize_t>(p.bytes.size());
    end = std::max<uint64_t>(end, p.at + p.bytes.size());
  }
  if (ok && size > end) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temporary.c_str(), path.c_str()) == 0;
}

Disk AddDisk(uint64_t size, uint32_t sectorSize, bool removable) {
  qx::disks::NewDisk spec;
  spec.size = size;
  spec.sectorSize = sectorSize;
  spec.removable = removable;
  Disk d;
  d.size = size;
  std::string error;
  if (!qx::disks::AddDisk(Machine(), spec, &d.number, &error)) Fail(error.c_str(), __FILE__, __LINE__);
  d.image = Machine() + "/disks/disk" + std::to_string(d.number) + ".img";
  return d;
}

}  // namespace qx::fuzz

// The machine is made before the first input, so its making is not timed as the input's. Weak: a
// target with more to make first defines its own, which makes the machine too.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Machine();
  return 0;
}
