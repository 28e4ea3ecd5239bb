#include "minidump.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace dump {
namespace {

constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;
constexpr uint32_t kThreadList = 3, kModuleList = 4, kMemoryList = 5, kException = 6, kSystemInfo = 7, kMiscInfo = 15;
constexpr uint16_t kAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000, kControl = 1, kInteger = 2, kSegments = 4, kFloat = 8;
constexpr uint32_t kElfBuildId = 0x4270454c;  // "BpEL"
constexpr size_t kContextSize = 1232;
constexpr size_t kStackBelow = 128, kStackMax = 64 * 1024;
constexpr int kMaxModules = 512;
constexpr int kMaxStreams = 6;

#pragma pack(push, 1)
struct Location {
  uint32_t size = 0;
  uint32_t rva = 0;
};
struct Directory {
  uint32_t type;
  Location where;
};
struct Header {
  uint32_t signature, version, streams, directory, checksum, time;
  uint64_t flags;
};
struct SystemInfo {
  uint16_t architecture, level, revision;
  uint8_t processors, product;
  uint32_t major, minor, build, platform, csdVersion;
  uint16_t suites, reserved;
  uint8_t cpu[24];
};
struct MiscInfo {
  uint32_t size, flags, pid, created, user, kernel;
};
struct MemoryDescriptor {
  uint64_t start;
  Location memory;
};
struct Thread {
  uint32_t id, suspended, priorityClass, priority;
  uint64_t teb;
  MemoryDescriptor stack;
  Location context;
};
struct Exception {
  uint32_t thread, alignment;
  uint32_t code, flags;
  uint64_t record, address;
  uint32_t parameters, unused;
  uint64_t information[15];
  Location context;
};
struct Module {
  uint64_t base;
  uint32_t size, checksum, time, name;
  uint32_t version[13];
  Location cv, misc;
  uint64_t reserved0, reserved1;
};
#pragma pack(pop)
static_assert(sizeof(SystemInfo) == 56 && sizeof(Thread) == 48 && sizeof(Exception) == 168 && sizeof(Module) == 108 &&
              sizeof(MiscInfo) == 24);

// Appends at the end of the file and answers each piece's offset; the first failed write sticks.
struct Writer {
  int fd;
  uint32_t end = 0;
  bool ok = true;

  uint32_t Append(const void* data, size_t size) {
    uint32_t at = end;
    const char* p = static_cast<const char*>(data);
    for (size_t left = size; ok && left > 0;) {
      // The raw call: the stack copied here holds a sanitizer's poisoned redzones, and its write
      // interceptor would stop a dump it is not meant to judge.
      ssize_t n = syscall(SYS_write, fd, p, left);
      if (n <= 0)
        ok = false;
      else
        p += n, left -= static_cast<size_t>(n);
    }
    end += static_cast<uint32_t>(size);
    return at;
  }
  // A counted UTF-16 string; the name is ASCII or UTF-8 bytes, copied byte per unit.
  uint32_t AppendString(const char* text) {
    uint32_t bytes = static_cast<uint32_t>(strlen(text) * 2);
    uint32_t at = Append(&bytes, 4);
    for (const char* c = text; *c; ++c) {
      char16_t unit = static_cast<unsigned char>(*c);
      Append(&unit, 2);
    }
    char16_t zero = 0;
    Append(&zero, 2);
    return at;
  }
};

void PutContext(unsigned char* out, const ucontext_t& uc, bool reduced) {
  const greg_t* g = uc.uc_mcontext.gregs;
  auto put64 = [out](size_t at, greg_t v) { std::memcpy(out + at, &v, 8); };
  uint32_t flags = kContextAmd64 | kControl | (reduced ? 0 : kInteger | kSegments | kFloat);
  std::memcpy(out + 0x30, &flags, 4);
  put64(0x98, g[REG_RSP]);
  put64(0xa0, g[REG_RBP]);
  put64(0xf8, g[REG_RIP]);
  if (reduced) return;
  uint16_t cs = static_cast<uint16_t>(g[REG_CSGSFS] & 0xffff);
  std::memcpy(out + 0x38, &cs, 2);
  uint32_t eflags = static_cast<uint32_t>(g[REG_EFL]);
  std::memcpy(out + 0x44, &eflags, 4);
  const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, -1,      -1,      REG_RSI, REG_RDI,
                       REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 16; ++i)
    if (order[i] >= 0) put64(0x78 + 8 * i, g[order[i]]);
  if (uc.uc_mcontext.fpregs) {
    std::memcpy(out + 0x100, uc.uc_mcontext.fpregs, 512);
    std::memcpy(out + 0x34, &uc.uc_mcontext.fpregs->mxcsr, 4);
  }
}

uint64_t Hex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + static_cast<uint64_t>(d);
  }
}

// The end of the mapping that holds the address, from /proc/self/maps (0 when none does).
uint64_t MappingEnd(uint64_t address) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  char line[512];
  size_t used = 0;
  uint64_t found = 0;
  ssize_t n;
  while (!found && (n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n && !found; ++i) {
      if (buffer[i] != '\n') {
        if (used < sizeof line - 1) line[used++] = buffer[i];
        continue;
      }
      line[used] = 0;
      used = 0;
      const char* p = line;
      uint64_t start = Hex(p);
      if (*p++ != '-') continue;
      uint64_t end = Hex(p);
      if (address >= start && address < end) found = end;
    }
  }
  close(fd);
  return found;
}

struct ModuleWalk {
  Writer* writer;
  Module modules[kMaxModules];
  int count = 0;
  char exe[512];
};

// The GNU build id of a loaded object, from its note segments.
uint32_t AppendBuildId(Writer* w, const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const char* name = p + sizeof(ElfW(Nhdr));
      const char* desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        uint32_t at = w->Append(&kElfBuildId, 4);
        w->Append(desc, note->n_descsz);
        return at;
      }
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
  return 0;
}

int AddModule(dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<ModuleWalk*>(data);
  if (walk->count == kMaxModules) return 1;
  uint64_t low = ~0ull, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < low) low = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
  }
  if (high == 0) return 0;
  Module& m = walk->modules[walk->count++];
  m = Module{};
  m.base = info->dlpi_addr + low;
  m.size = static_cast<uint32_t>(high - low);
  const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : walk->exe;
  m.name = walk->writer->AppendString(name);
  uint32_t before = walk->writer->end;
  m.cv.rva = AppendBuildId(walk->writer, info);
  m.cv.size = walk->writer->end - before;
  return 0;
}

ModuleWalk g_walk;  // static: the handler runs on a small alternate stack

}  // namespace

bool Write(int fd, const Fault& fault, const ucontext_t& uc, bool reduced) {
  Writer w{fd};
  Directory directory[kMaxStreams];
  int streams = 0;
  Header header{kSignature, kVersion, 0, sizeof(Header), 0, static_cast<uint32_t>(time(nullptr)), 0};
  w.Append(&header, sizeof header);
  w.Append(directory, sizeof directory);  // filled at the end

  SystemInfo system{};
  system.architecture = kAmd64;
  system.processors = static_cast<uint8_t>(sysconf(_SC_NPROCESSORS_ONLN));
  system.platform = kPlatformLinux;
  system.csdVersion = w.AppendString("");
  directory[streams++] = {kSystemInfo, {sizeof system, w.Append(&system, sizeof system)}};

  MiscInfo misc{sizeof(MiscInfo), 1, static_cast<uint32_t>(getpid()), 0, 0, 0};
  directory[streams++] = {kMiscInfo, {sizeof misc, w.Append(&misc, sizeof misc)}};

  unsigned char context[kContextSize] = {};
  PutContext(context, uc, reduced);
  Location contextAt{kContextSize, w.Append(context, sizeof context)};

  Thread thread{};
  thread.id = static_cast<uint32_t>(fault.thread);
  if (!reduced) {
    uint64_t rsp = static_cast<uint64_t>(uc.uc_mcontext.gregs[REG_RSP]);
    uint64_t start = rsp - kStackBelow;
    uint64_t end = MappingEnd(rsp);
    if (end > start) {
      uint32_t size = static_cast<uint32_t>(end - start < kStackMax ? end - start : kStackMax);
      thread.stack = {start, {size, w.Append(reinterpret_cast<const void*>(start), size)}};
    }
  }
  thread.context = contextAt;
  uint32_t one = 1;
  uint32_t threadsAt = w.Append(&one, 4);
  w.Append(&thread, sizeof thread);
  directory[streams++] = {kThreadList, {4 + sizeof thread, threadsAt}};

  Exception exception{};
  exception.thread = thread.id;
  exception.code = static_cast<uint32_t>(fault.signal);
  exception.flags = static_cast<uint32_t>(fault.code);
  exception.address = fault.address;
  exception.context = contextAt;
  directory[streams++] = {kException, {sizeof exception, w.Append(&exception, sizeof exception)}};

  if (!reduced) {
    uint32_t count = thread.stack.memory.size ? 1 : 0;
    uint32_t at = w.Append(&count, 4);
    if (count) w.Append(&thread.stack, sizeof thread.stack);
    directory[streams++] = {kMemoryList, {4 + count * static_cast<uint32_t>(sizeof thread.stack), at}};
  }

  g_walk.writer = &w;
  g_walk.count = 0;
  ssize_t n = readlink("/proc/self/exe", g_walk.exe, sizeof g_walk.exe - 1);
  g_walk.exe[n > 0 ? n : 0] = 0;
  dl_iterate_phdr(AddModule, &g_walk);
  uint32_t modules = static_cast<uint32_t>(g_walk.count);
  uint32_t modulesAt = w.Append(&modules, 4);
  w.Append(g_walk.modules, modules * sizeof(Module));
  directory[streams++] = {kModuleList, {4 + modules * static_cast<uint32_t>(sizeof(Module)), modulesAt}};

  header.streams = static_cast<uint32_t>(streams);
  bool placed = pwrite(fd, &header, sizeof header, 0) == sizeof header &&
                pwrite(fd, directory, sizeof directory, sizeof header) == sizeof directory;
  return w.ok && placed;
}

}  // namespace dump
