// qxmachine: makes and edits simulated machines; kUsage lists the commands.
//   set DIR KEY VALUE: VALUE is JSON when it parses, else a string; null removes.
//   reg import DIR FILE: a .reg file into the machine's registry, all or nothing.
//   reg export DIR KEY: the key and everything below it as .reg text, UTF-8.
// Exit codes: 0 done, 1 failed, 2 usage or a refused value.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../common/args.h"
#include "boot.h"
#include <nlohmann/json.hpp>

#include "qx/disks.h"
#include "qx/files.h"
#include "qx/hostfile.h"
#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/registry.h"
#include "qx/toolfaults.h"
#include "qx/toolsinstall.h"
#include "qx/trust.h"
#include "qx/utf16.h"
#include "qx/utf8.h"
#include "qx/wlan.h"

namespace {

// Each command's usage, one line.
struct UsageLine {
  const char* command;
  const char* line;
};
const UsageLine kUsage[] = {
    {"init", "init DIR [--acp N] [--oemcp N]"},
    {"show", "show DIR"},
    {"set", "set DIR KEY VALUE"},
    {"reg", "reg import DIR FILE | reg export DIR KEY"},
    {"disk add",
     "disk add DIR --size SIZE [--sector 512|4096] [--removable] [--bus usb|sata|nvme|virtual] [--usb SPEED[/CAPABLE]] "
     "[--uas]"},
    {"disk list", "disk list DIR"},
    {"disk letter", "disk letter DIR DISK PARTITION LETTER"},
    {"disk rescan", "disk rescan DIR DISK"},
    {"disk remove", "disk remove DIR DISK"},
    {"disk insert", "disk insert DIR DISK"},
    {"disk hold",
     "disk hold DIR DISK --pid P --process NAME [--partition M] [--access r|w|rw] [--file PATH] [--denied]"},
    {"disk release", "disk release DIR DISK PID"},
    {"disk set", "disk set DIR DISK media|removable|kind|vendor|product|revision|serial VALUE"},
    {"tools", "tools install DIR --into 'X:\\folder' [NAME...]"},
    {"wlan", "wlan add DIR NAME --key KEY | wlan list DIR | wlan clear DIR"},
    {"trust", "trust add DIR FILE | trust list DIR"},
    {"boot", "boot DIR [--first-start]  (--first-start: after a PE, the new system's first start too)"},
    {"install", "install DIR [--sid SID] [--server URL --server-data SRVDIR] [--probe URL] [--program]"},
    {"cpuid",
     "cpuid DIR --vendor TEXT --brand TEXT [--max-leaf HEX] [--max-ext HEX] [LEAF=EAX,EBX,ECX,EDX]...  (hex; "
     "defaults 0xD and 0x80000008)"},
    {"gpu add",
     "gpu add DIR --vendor nvidia|amd [--temperature C] [--usage P] [--apis od5,odn,pmlog] [--inactive] [--nvsmi]"},
    {"gpu clear", "gpu clear DIR"},
};

const char kInstallHelp[] =
    "install writes the product's data folder C:\\ProgramData\\QXReNewSystem; a re-run rewrites service.ini,\n"
    "the CAs and what its options name, nothing else; a refused value writes nothing:\n"
    "  --sid SID          config.ini's [App] sid, 1 to 16 digits (001 when config.ini is made without it)\n"
    "  --server URL       the maker's server (https): service.ini's [Service] addresses (site_base URL/,\n"
    "                     cleaner_page URL/cleaner.html, ...) and [Keys] from SRVDIR/keys.json; with\n"
    "  --server-data SRVDIR  the server's --data folder: its tls/ca.pem beside service.ini and in trust/\n"
    "                     as maker-ca.pem, its codesign/ca.pem (if any) in trust/ as maker-codesign-ca.pem\n"
    "  --probe URL        http(s) address the program probes the network with: HKLM\\SOFTWARE\\QXReNewSystem\n"
    "                     NetworkProbeUrl\n"
    "  --program          copies the files build/program.list names (one path per line, relative to\n"
    "                     build/bin) into the machine's program folder in place of its @program mount\n";

// Every refusal of a command line goes through these: one line on stderr and exit 2, decided
// before anything on the machine changes.
const int kRefused = 2;

int Usage(const std::string& command) {
  for (const auto& u : kUsage)
    if (command == u.command) {
      std::fprintf(stderr, "usage: qxmachine %s\n", u.line);
      return kRefused;
    }
  // A family of subcommands (disk) names them; each one's own refusal shows its line.
  std::string subcommands;
  for (const auto& u : kUsage)
    if (std::string(u.command).rfind(command + " ", 0) == 0)
      subcommands += (subcommands.empty() ? "" : "|") + std::string(u.command).substr(command.size() + 1);
  if (!subcommands.empty()) {
    std::fprintf(stderr, "usage: qxmachine %s %s ... (qxmachine %s SUBCOMMAND shows its usage)\n", command.c_str(),
                 subcommands.c_str(), command.c_str());
    return kRefused;
  }
  std::string commands;
  std::string last;
  for (const auto& u : kUsage) {
    std::string name = std::string(u.command).substr(0, std::string(u.command).find(' '));
    if (name != last) commands += (commands.empty() ? "" : "|") + name;
    last = name;
  }
  std::fprintf(stderr, "usage: qxmachine %s ... (qxmachine COMMAND with no more arguments shows its usage)\n",
               commands.c_str());
  return kRefused;
}

// Every command's line, on stdout.
int Help() {
  std::printf("usage: qxmachine COMMAND ARGS...: makes and edits the simulated machine in the folder DIR\n");
  for (const auto& u : kUsage) std::printf("  qxmachine %s\n", u.line);
  std::printf("%s", kInstallHelp);
  std::printf("Exit codes: 0 done, 1 failed, 2 usage or a refused value.\n");
  return 0;
}

// A command's usage on stdout: the subcommand's line when it names one, else every line of the command.
int CommandHelp(const std::string& command, const std::string& sub) {
  const std::string named = command + " " + sub;
  const bool one =
      std::any_of(std::begin(kUsage), std::end(kUsage), [&](const UsageLine& u) { return u.command == named; });
  std::vector<const char*> lines;
  for (const auto& u : kUsage) {
    const std::string name = u.command;
    if (one ? name == named : name == command || name.rfind(command + " ", 0) == 0) lines.push_back(u.line);
  }
  if (lines.empty()) return Usage(command);
  for (size_t i = 0; i < lines.size(); ++i) std::printf("%s qxmachine %s\n", i ? "      " : "usage:", lines[i]);
  if (command == "install") std::printf("%s", kInstallHelp);
  return 0;
}

int Refuse(const std::string& what) {
  std::fprintf(stderr, "qxmachine: %s\n", qxtools::OneLine(what).c_str());
  return kRefused;
}

// A failed operation: its message, exit 1.
int Failed(const std::string& what) {
  std::fprintf(stderr, "qxmachine: %s\n", qxtools::OneLine(what).c_str());
  return 1;
}

std::optional<uint64_t> Number(const std::string& what, const std::string& text, uint64_t max, uint64_t min = 0) {
  std::string why;
  auto value = qxtools::ParseNumber(what, text, max, min, &why);
  if (!value) Refuse(why);
  return value;
}

// False, refused, when the argument is empty.
bool Given(const std::string& what, const std::string& text) {
  if (!text.empty()) return true;
  Refuse(what + " is empty");
  return false;
}

// A machine folder named on the command line: never empty (that would be "/machine.json") and
// no longer than a host path can be.
bool CheckDir(const std::string& dir) {
  if (!Given("the DIR", dir)) return false;
  if (dir.size() < PATH_MAX) return true;
  Refuse("the DIR " + qxtools::Shown(dir) + " is longer than a host path can be");
  return false;
}

std::optional<unsigned> ParsePage(const std::string& s) {
  auto page = Number("the code page", s, 65535);
  if (!page) return std::nullopt;
  if (qx::machine::IsSupportedCodePage(static_cast<unsigned>(*page))) return static_cast<unsigned>(*page);
  Refuse("unsupported code page " + s);
  return std::nullopt;
}

// The tool stand-ins beside this program, into a folder of the machine (default: its System32, with
// the system modules of the "system32" folder beside this program).
bool InstallTools(const std::string& dir, std::wstring folder, const std::vector<std::string>& names,
                  std::string* error) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *error = "cannot find this program's folder";
    return false;
  }
  self[n] = '\0';
  std::string program = std::string(self);
  std::string bin = program.substr(0, program.rfind('/'));
  setenv("QX_MACHINE", dir.c_str(), 1);
  qx::machine::Switch(dir);
  // A machine's System32 also holds the project-built system modules, as it holds the tools.
  if (folder.empty())
    return qx::toolsinstall::Install(bin + "/qxtools", qx::environment::SystemDirectory(), names, error) &&
           qx::toolsinstall::InstallModules(bin + "/system32", qx::environment::SystemDirectory(), error);
  return qx::toolsinstall::Install(bin + "/qxtools", folder, names, error);
}

bool HasMachine(const std::string& dir) {
  if (std::ifstream(dir + "/machine.json")) return true;
  Failed(qxtools::Shown(dir) + " holds no machine.json");
  return false;
}

int Init(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("init");
  if (!CheckDir(args[0])) return kRefused;
  std::optional<unsigned> acp, oemcp;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--acp" || args[i] == "--oemcp") && i + 1 < args.size()) {
      auto page = ParsePage(args[i + 1]);
      if (!page) return kRefused;
      (args[i] == "--acp" ? acp : oemcp) = page;
      ++i;
    } else {
      return Usage("init");
    }
  }
  std::string error;
  if (!qx::machine::Init(args[0], acp, oemcp, &error) || !InstallTools(args[0], L"", {}, &error) ||
      !qx::trust::Ensure(args[0], &error))
    return Failed(error);
  return 0;
}

// A tool's name as Install takes it: a plain name of one of the stand-ins, with or without its
// extension (Install itself would take any name with a dot, and make the folder first).
bool CheckToolName(const std::string& name) {
  bool plain = !name.empty() && name.find_first_of("/\\:") == std::string::npos;
  for (const auto& known : qx::toolsinstall::Names())
    if (plain && qx::toolfaults::ToolName(known) == qx::toolfaults::ToolName(name)) return true;
  Refuse("no tool named " + qxtools::Shown(name));
  return false;
}

int Tools(const std::vector<std::string>& args) {
  if (args.size() < 4 || args[0] != "install" || args[2] != "--into") return Usage("tools");
  if (!CheckDir(args[1]) || !Given("the --into folder", args[3])) return kRefused;
  for (size_t i = 4; i < args.size(); ++i)
    if (!CheckToolName(args[i])) return kRefused;
  if (!HasMachine(args[1])) return 1;
  std::string error;
  if (!InstallTools(args[1], qx::utf8::Decode(args[3]), {args.begin() + 4, args.end()}, &error)) return Failed(error);
  return 0;
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("show");
  if (!CheckDir(args[0])) return kRefused;
  if (!HasMachine(args[0])) return 1;
  std::ifstream in(args[0] + "/machine.json", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage("set");
  if (!CheckDir(args[0]) || !Given("the KEY", args[1])) return kRefused;
  qx::machine::Json value = qx::machine::Json::parse(args[2], nullptr, false);
  if (value.is_discarded()) value = args[2];
  std::string error;
  if (!HasMachine(args[0])) return 1;
  if (!value.is_null() && !qx::machine::ValidateKey(args[1], value, &error)) return Refuse(error);
  if (!qx::machine::SetKey(args[0], args[1], value, &error))
    return error.rfind("unknown key", 0) == 0 ? Refuse(error) : Failed(error);
  return 0;
}

// "8G", "512M", "1048576": K, M, G and T are powers of 1024.
std::optional<uint64_t> ParseSize(const std::string& s) {
  static const std::string kUnits = "KMGT";
  size_t unit = s.empty() ? std::string::npos
                          : kUnits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(s.back()))));
  int shift = unit == std::string::npos ? 0 : 10 * static_cast<int>(unit + 1);
  std::string digits = unit == std::string::npos ? s : s.substr(0, s.size() - 1);
  std::string why;
  auto value = qxtools::ParseNumber("the --size", digits, UINT64_MAX >> shift, 0, &why);
  if (!value) {
    // The message shows the whole size as given, unit included.
    Refuse(why.replace(why.find(qxtools::Shown(digits)), qxtools::Shown(digits).size(), qxtools::Shown(s)));
    return std::nullopt;
  }
  return *value << shift;
}

// "SPEED[/CAPABLE]": "2.0/3.0" is a USB 3.0 stick plugged in at 2.0.
bool UsbSpeeds(const std::string& text, qx::disks::Usb* usb) {
  static const char* const kSpeeds[] = {"1.1", "2.0", "3.0", "3.1"};
  const size_t slash = text.find('/');
  usb->speed = text.substr(0, slash);
  usb->capable = slash == std::string::npos ? "" : text.substr(slash + 1);
  auto known = [&](const std::string& s) {
    return std::find(std::begin(kSpeeds), std::end(kSpeeds), s) != std::end(kSpeeds);
  };
  if (known(usb->speed) && (slash == std::string::npos || known(usb->capable))) return true;
  Refuse("the --usb speed must be 1.1, 2.0, 3.0 or 3.1, optionally followed by /CAPABLE");
  return false;
}

int DiskAdd(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("disk add");
  if (!CheckDir(args[0])) return kRefused;
  qx::disks::NewDisk spec;
  bool sized = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      auto size = ParseSize(args[++i]);
      if (!size) return kRefused;
      spec.size = *size;
      sized = true;
    } else if (a == "--sector" && hasValue) {
      auto n = Number("the --sector size", args[++i], 65536, 256);
      if (!n) return kRefused;
      // Disks have 512-byte sectors or 4 KiB native ones; the drive layers know no others.
      if (*n != 512 && *n != 4096) return Refuse("the --sector size must be 512 or 4096, not " + args[i]);
      spec.sectorSize = static_cast<uint32_t>(*n);
    } else if (a == "--bus" && hasValue) {
      spec.bus = args[++i];
      if (!Given("the --bus", spec.bus)) return kRefused;
    } else if (a == "--removable") {
      spec.removable = true;
    } else if (a == "--usb" && hasValue) {
      if (!UsbSpeeds(args[++i], &spec.usb)) return kRefused;
    } else if (a == "--uas") {
      spec.usb.uas = true;
    } else {
      return Usage("disk add");
    }
  }
  if (!sized) return Usage("disk add");
  if (!HasMachine(args[0])) return 1;
  uint32_t number = 0;
  std::string error;
  if (!qx::disks::AddDisk(args[0], spec, &number, &error))
    return error.rfind("cannot", 0) == 0 ? Failed(error) : Refuse(error);
  std::printf("PhysicalDrive%u\n", number);
  return 0;
}

int DiskList(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("disk list");
  if (!CheckDir(args[0])) return kRefused;
  if (!HasMachine(args[0])) return 1;
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(args[0], &state, &error)) return Failed(error);
  std::vector<std::pair<const qx::disks::Disk*, bool>> all;
  for (const auto& d : state.disks) all.emplace_back(&d, true);
  for (const auto& d : state.absent) all.emplace_back(&d, false);
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first->number < b.first->number; });
  for (const auto& [disk, present] : all) {
    const qx::disks::Disk& d = *disk;
    const char* layout = "missing";
    int fd = qx::disks::OpenImage(args[0], d, false);
    if (fd >= 0) {
      auto style = qx::parttable::Read({fd, d.size, d.sectorSize}).style;
      layout = style == qx::parttable::Style::Gpt ? "GPT" : style == qx::parttable::Style::Mbr ? "MBR" : "RAW";
      close(fd);
    }
    std::printf("PhysicalDrive%u size=%llu sector=%u bus=%s %s layout=%s%s\n", d.number,
                static_cast<unsigned long long>(d.size), d.sectorSize, d.bus.c_str(),
                d.removable ? "removable" : "fixed", layout, present ? "" : " absent");
    for (const auto& v : d.volumes) {
      auto letter = state.LetterOf(v.guid);
      std::printf("  Partition%u offset=%llu size=%llu \\\\?\\Volume%s\\ %s\n", v.partition,
                  static_cast<unsigned long long>(v.offset), static_cast<unsigned long long>(v.length), v.guid.c_str(),
                  letter ? (std::string(1, *letter) + ":").c_str() : "-");
    }
  }
  return 0;
}

int DiskLetter(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage("disk letter");
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  auto partition = number ? Number("the PARTITION", args[2], UINT32_MAX) : std::nullopt;
  if (!partition) return kRefused;
  std::string letter = args[3];
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
    return Refuse("the LETTER " + qxtools::Shown(args[3]) + " is no drive letter A to Z");
  if (!HasMachine(args[0])) return 1;
  std::string error;
  if (!qx::disks::SetLetter(args[0], static_cast<uint32_t>(*number), static_cast<uint32_t>(*partition), letter[0],
                            &error))
    return Failed(error);
  return 0;
}

int DiskRescan(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("disk rescan");
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  if (!number) return kRefused;
  if (!HasMachine(args[0])) return 1;
  std::string error;
  if (!qx::disks::Rescan(args[0], static_cast<uint32_t>(*number), &error)) return Failed(error);
  return 0;
}

// disk remove / disk insert: the stick pulled out or put back.
int DiskPlug(const std::vector<std::string>& args, bool insert) {
  const char* command = insert ? "disk insert" : "disk remove";
  if (args.size() != 2) return Usage(command);
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  if (!number) return kRefused;
  if (!HasMachine(args[0])) return 1;
  std::string error;
  auto n = static_cast<uint32_t>(*number);
  bool ok = insert ? qx::disks::InsertDisk(args[0], n, &error) : qx::disks::RemoveDisk(args[0], n, &error);
  return ok ? 0 : Failed(error);
}

// One field of a disk's record: the text checked before anything changes.
bool SetDiskField(qx::disks::Disk& d, const std::string& key, const std::string& value, std::string* why) {
  if (key == "media" || key == "removable") {
    if (value != "true" && value != "false") {
      *why = "the VALUE of " + key + " is true or false";
      return false;
    }
    (key == "media" ? d.media : d.removable) = value == "true";
    return true;
  }
  if (key == "kind") {
    if (value != "disk" && value != "floppy" && value != "cdrom") {
      *why = "the kind is disk, floppy or cdrom";
      return false;
    }
    d.kind = value;
    return true;
  }
  std::string* field = key == "vendor"     ? &d.vendor
                       : key == "product"  ? &d.product
                       : key == "revision" ? &d.revision
                       : key == "serial"   ? &d.serial
                                           : nullptr;
  if (!field) {
    *why = "the KEY " + qxtools::Shown(key) + " is not media, removable, kind, vendor, product, revision or serial";
    return false;
  }
  *field = value;
  return true;
}

// One change to disk NUMBER of the machine at DIR under its lock; "no disk SHOWN" when it is not there.
int ChangeDisk(const std::string& dir, uint64_t number, const std::string& shown,
               const std::function<bool(qx::disks::Disk&, std::string*)>& change) {
  if (!HasMachine(dir)) return 1;
  std::string error;
  bool ok = qx::disks::Update(
      dir,
      [&](qx::disks::State& s, std::string* e) {
        qx::disks::Disk* d = s.Find(static_cast<uint32_t>(number));
        if (!d) return *e = "no disk " + shown, false;
        return change(*d, e);
      },
      &error);
  return ok ? 0 : Failed(error);
}

int DiskSet(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage("disk set");
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  if (!number) return kRefused;
  qx::disks::Disk probe;
  std::string why;
  if (!SetDiskField(probe, args[2], args[3], &why)) return Refuse(why);
  return ChangeDisk(args[0], *number, args[1],
                    [&](qx::disks::Disk& d, std::string* e) { return SetDiskField(d, args[2], args[3], e); });
}

// The holder's options, checked before anything changes; the partition is resolved later.
bool ParseHold(const std::vector<std::string>& args, qx::disks::Holder* h, std::optional<uint64_t>* partition) {
  static const std::pair<const char*, uint32_t> kAccess[] = {{"r", 0x120089}, {"w", 0x120116}, {"rw", 0x12019F}};
  bool named = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--pid" && hasValue) {
      auto pid = Number("the --pid", args[++i], UINT32_MAX, 1);
      if (!pid) return false;
      h->pid = static_cast<uint32_t>(*pid);
    } else if (a == "--process" && hasValue) {
      h->process = args[++i];
      named = Given("the --process", h->process);
      if (!named) return false;
    } else if (a == "--partition" && hasValue) {
      *partition = Number("the --partition", args[++i], UINT32_MAX, 1);
      if (!*partition) return false;
    } else if (a == "--access" && hasValue) {
      const std::string& mode = args[++i];
      auto it = std::find_if(std::begin(kAccess), std::end(kAccess), [&](const auto& k) { return mode == k.first; });
      if (it == std::end(kAccess)) return Refuse("the --access is r, w or rw"), false;
      h->access = it->second;
    } else if (a == "--file" && hasValue) {
      h->file = args[++i];
    } else if (a == "--denied") {
      h->denied = true;
    } else {
      return Usage("disk hold"), false;
    }
  }
  if (h->pid && named) return true;
  Usage("disk hold");
  return false;
}

int DiskHold(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("disk hold");
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  qx::disks::Holder holder;
  std::optional<uint64_t> partition;
  if (!number || !ParseHold(args, &holder, &partition)) return kRefused;
  if (!holder.file.empty() && !partition) return Refuse("a --file lies on a --partition");
  return ChangeDisk(args[0], *number, args[1], [&](qx::disks::Disk& d, std::string* e) {
    for (const auto& v : d.volumes)
      if (partition && v.partition == *partition) holder.volume = v.guid;
    if (partition && holder.volume.empty()) return *e = "disk " + args[1] + " has no volume on that partition", false;
    d.holders.push_back(holder);
    return true;
  });
}

int DiskRelease(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage("disk release");
  if (!CheckDir(args[0])) return kRefused;
  auto number = Number("the DISK", args[1], UINT32_MAX);
  auto pid = number ? Number("the PID", args[2], UINT32_MAX) : std::nullopt;
  if (!pid) return kRefused;
  return ChangeDisk(args[0], *number, args[1], [&](qx::disks::Disk& d, std::string* e) {
    auto& h = d.holders;
    size_t before = h.size();
    h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& x) { return x.pid == *pid; }), h.end());
    if (h.size() == before) return *e = "process " + args[2] + " holds nothing on disk " + args[1], false;
    return true;
  });
}

int Disk(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("disk");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "add") return DiskAdd(rest);
  if (args[0] == "list") return DiskList(rest);
  if (args[0] == "letter") return DiskLetter(rest);
  if (args[0] == "rescan") return DiskRescan(rest);
  if (args[0] == "remove") return DiskPlug(rest, false);
  if (args[0] == "insert") return DiskPlug(rest, true);
  if (args[0] == "set") return DiskSet(rest);
  if (args[0] == "hold") return DiskHold(rest);
  if (args[0] == "release") return DiskRelease(rest);
  return Usage("disk");
}

int Reg(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "import" && args[0] != "export")) return Usage("reg");
  if (!CheckDir(args[1]) || !Given(args[0] == "import" ? "the FILE" : "the KEY", args[2])) return kRefused;
  if (!HasMachine(args[1])) return 1;
  std::string error;
  if (args[0] == "import") {
    if (qx::registry::ImportRegFile(args[1], args[2], &error)) return 0;
  } else {
    std::string out;
    if (qx::registry::ExportRegKey(args[1], qx::utf8::Decode(args[2]), &out, &error))
      return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
  }
  return Failed(error);
}

// A network name (SSID) is 1 to 32 bytes; one of blanks alone lists as nothing. The key is a
// WPA2 pass phrase, at most 63 characters.
bool CheckProfile(const std::string& name, const std::string& key) {
  if (name.find_first_not_of(" \t") == std::string::npos) {
    Refuse("the NAME " + qxtools::Shown(name) + " is empty or blank");
    return false;
  }
  if (name.size() > 32) {
    Refuse("the NAME " + qxtools::Shown(name) + " is longer than a network name's 32 bytes");
    return false;
  }
  if (key.empty() || key.size() > 63) {
    Refuse("the KEY " + qxtools::Shown(key) + " is not 1 to 63 characters");
    return false;
  }
  return true;
}

// The machine's saved Wi-Fi profiles.
int Wlan(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("wlan");
  const std::string& dir = args[1];
  if (args[0] == "add" && args.size() == 5 && args[3] == "--key") {
    if (!CheckDir(dir) || !CheckProfile(args[2], args[4])) return kRefused;
    if (!HasMachine(dir)) return 1;
    if (qx::wlan::Save(dir, args[2], qx::wlan::MakeProfile(args[2], args[4]))) return 0;
    return Failed("cannot save the profile " + qxtools::Shown(args[2]));
  }
  if (args.size() != 2 || (args[0] != "list" && args[0] != "clear")) return Usage("wlan");
  if (!CheckDir(dir)) return kRefused;
  if (!HasMachine(dir)) return 1;
  if (args[0] == "list") {
    for (const auto& profile : qx::wlan::Load(dir)) std::printf("%s\n", profile.first.c_str());
    return 0;
  }
  return qx::wlan::Clear(dir) ? 0 : Failed("cannot remove the profiles");
}

// The machine's trusted roots.
int Trust(const std::vector<std::string>& args) {
  const bool add = args.size() == 3 && args[0] == "add", list = args.size() == 2 && args[0] == "list";
  if (!add && !list) return Usage("trust");
  if (!CheckDir(args[1]) || (add && !Given("the FILE", args[2]))) return kRefused;
  if (!HasMachine(args[1])) return 1;
  if (list) {
    for (const auto& [name, subject] : qx::trust::List(args[1])) std::printf("%s %s\n", name.c_str(), subject.c_str());
    return 0;
  }
  std::string error;
  switch (qx::trust::Add(args[1], args[2], &error)) {
    case qx::trust::AddResult::kAdded:
      return 0;
    case qx::trust::AddResult::kRefused:
      return Refuse(error);
    case qx::trust::AddResult::kFailed:
      break;
  }
  return Failed(error);
}

// What the product's installer leaves: the data folder with config.ini; with a server the service
// settings that name it, its keys and its CAs (beside them and among the trusted roots); the
// network probe's address; the program's files in place of the build's folder. Everything is read
// and checked before anything is written, so a refused command line changes nothing. A re-run
// rewrites service.ini, the CAs and what its options name, nothing else.
struct InstallOptions {
  std::string dir;
  std::string sid;         // config.ini is written when given or missing
  std::string server;      // https://HOST:PORT
  std::string serverData;  // the server's --data folder
  std::string probe;       // http(s) address of the network probe
  bool program = false;    // copy build/program.list into the program folder
};

const char kProbeKey[] = "SOFTWARE\\QXReNewSystem";
const char kTlsCaName[] = "maker-ca.pem";
const char kCodesignCaName[] = "maker-codesign-ca.pem";
constexpr size_t kMaxProbeUrl = 2047;  // the product reads the value into 2048 characters

bool HttpAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const size_t n = std::strlen(scheme);
    if (url.size() > n && url.compare(0, n, scheme) == 0) return true;
  }
  return false;
}

bool Blank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::optional<InstallOptions> ParseInstall(const std::vector<std::string>& args) {
  if (args.empty() || !CheckDir(args[0])) return std::nullopt;
  InstallOptions o;
  o.dir = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--program") {
      o.program = true;
      continue;
    }
    std::string* value = name == "--sid"           ? &o.sid
                         : name == "--server"      ? &o.server
                         : name == "--server-data" ? &o.serverData
                         : name == "--probe"       ? &o.probe
                                                   : nullptr;
    if (!value || i + 1 >= args.size()) return Usage("install"), std::nullopt;
    *value = args[++i];
    if (value->empty()) return Refuse("the " + name + " is empty"), std::nullopt;
  }
  if (o.server.empty() != o.serverData.empty()) return Usage("install"), std::nullopt;
  if (!o.sid.empty() && (o.sid.size() > 16 || o.sid.find_first_not_of("0123456789") != std::string::npos))
    return Refuse("the SID " + qxtools::Shown(o.sid) + " is not 1 to 16 digits"), std::nullopt;
  while (!o.server.empty() && o.server.back() == '/') o.server.pop_back();
  if (!o.server.empty() && (o.server.rfind("https://", 0) != 0 || o.server.size() <= 8 || Blank(o.server)))
    return Refuse("the server " + qxtools::Shown(o.server) + " is not an https address"), std::nullopt;
  if (!o.probe.empty() && (!HttpAddress(o.probe) || Blank(o.probe) || o.probe.size() > kMaxProbeUrl))
    return Refuse("the --probe " + qxtools::Shown(o.probe) + " is not an http or https address"), std::nullopt;
  return o;
}

// An ini file as the profile calls write it: UTF-16LE with its mark, CRLF lines.
std::string IniBytes(const std::string& text) { return "\xFF\xFE" + qx::utf16::Encode(qx::utf8::Decode(text)); }

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : "";
}

// What the server's data folder gives: its keys, its TLS CA and the CA its packages are signed
// under (when it has one).
struct ServerFiles {
  std::string appKey;
  std::string signKey;
  std::string tlsCa;       // host path
  std::string codesignCa;  // host path or empty
};

std::optional<ServerFiles> ReadServerFiles(const InstallOptions& o) {
  nlohmann::json keys = nlohmann::json::parse(ReadHostFile(o.serverData + "/keys.json"), nullptr, false);
  ServerFiles f;
  f.tlsCa = o.serverData + "/tls/ca.pem";
  if (!keys.is_object() || !keys.value("app_key", nlohmann::json()).is_string() ||
      !keys.value("sign_key", nlohmann::json()).is_string() || ReadHostFile(f.tlsCa).empty())
    return Refuse(o.serverData + " holds no keys.json and tls/ca.pem (has the server started?)"), std::nullopt;
  f.appKey = keys["app_key"].get<std::string>();
  f.signKey = keys["sign_key"].get<std::string>();
  if (!qx::trust::HoldsCertificate(f.tlsCa)) return Refuse(f.tlsCa + " holds no PEM certificate"), std::nullopt;
  const std::string codesign = o.serverData + "/codesign/ca.pem";
  if (!std::filesystem::exists(codesign)) return f;
  if (!qx::trust::HoldsCertificate(codesign)) return Refuse(codesign + " holds no PEM certificate"), std::nullopt;
  f.codesignCa = codesign;
  return f;
}

std::string ServiceIni(const InstallOptions& o, const ServerFiles& f) {
  std::string ini = "[Service]\r\n";
  for (const char* base : {"api_base", "app_base", "web_manager_base", "log_base", "feedback_base", "content_base",
                           "crash_base", "site_base"})
    ini += std::string(base) + "=" + o.server + "/\r\n";
  ini += "product_page=" + o.server + "/product\r\n";
  ini += "cleaner_page=" + o.server + "/cleaner.html\r\n";
  ini += "ca_file=C:\\ProgramData\\QXReNewSystem\\" + std::string(kTlsCaName) + "\r\n";
  return ini + "[Keys]\r\napp_key=" + f.appKey + "\r\nsign_key=" + f.signKey + "\r\n";
}

// A CA into trust/ under `name`, in place of the one an earlier install put there; none takes it out.
bool ReplaceTrusted(const std::string& dir, const std::string& file, const std::string& name, std::string* error) {
  if (file.empty()) return qx::trust::Remove(dir, name, error);
  return qx::trust::Replace(dir, file, name, error) == qx::trust::AddResult::kAdded;
}

bool WriteServiceFiles(const InstallOptions& o, const ServerFiles& f, const std::string& data, std::string* error) {
  std::string ca;
  if (!qx::hostfile::Read(f.tlsCa, &ca)) return *error = "cannot read " + f.tlsCa, false;
  return qx::hostfile::WriteAtomic(data + "/" + kTlsCaName, ca, 0644, error) &&
         qx::hostfile::WriteAtomic(data + "/service.ini", IniBytes(ServiceIni(o, f)), 0600, error) &&
         ReplaceTrusted(o.dir, f.tlsCa, kTlsCaName, error) &&
         ReplaceTrusted(o.dir, f.codesignCa, kCodesignCaName, error);
}

// build/program.list: one path per line, relative to build/bin (the folder qxmachine runs from, or
// QX_BUILD_FOLDER); a folder is copied whole.
struct ProgramFiles {
  std::string bin;
  std::vector<std::string> entries;
};

std::optional<ProgramFiles> ReadProgramList() {
  ProgramFiles p;
  p.bin = qx::files::BuildFolder();
  const std::string list = std::filesystem::path(p.bin).parent_path().string() + "/program.list";
  std::ifstream in(list);
  if (!in) return Refuse("no " + list + ": build the program first"), std::nullopt;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '/' || line.back() == '\\')) line.pop_back();
    std::replace(line.begin(), line.end(), '\\', '/');
    if (line.empty()) continue;
    const std::filesystem::path rel(line);
    const bool leaves =
        rel.is_absolute() || std::any_of(rel.begin(), rel.end(), [](const auto& c) { return c == ".."; });
    if (leaves) return Refuse(list + " names " + qxtools::Shown(line) + " outside the build's folder"), std::nullopt;
    if (!std::filesystem::exists(p.bin + "/" + line))
      return Refuse(list + " names " + qxtools::Shown(line) + ", which the build lacks"), std::nullopt;
    p.entries.push_back(line);
  }
  return p;
}

// The program folder stops showing the build's folder: its own copies stand there instead.
bool CopyProgram(const InstallOptions& o, const ProgramFiles& p, std::string* error) {
  qx::machine::Json mounts = qx::machine::Json::array();
  for (const auto& m : qx::machine::Current()->mounts)
    if (m.target != "@program") mounts.push_back({{"path", m.path}, {"target", m.target}});
  if (!qx::machine::SetKey(o.dir, "mounts", mounts, error)) return false;
  qx::machine::Reload();
  qx::files::Target folder;
  if (qx::files::Resolve(qx::utf8::Decode(qx::machine::Current()->programFolder), &folder) != 0 || folder.host.empty())
    return *error = "the machine's program folder is not on a drive", false;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : p.entries) {
    const fs::path to = fs::path(folder.host) / entry;
    fs::create_directories(to.parent_path(), ec);
    if (!ec) fs::copy(p.bin + "/" + entry, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return *error = "cannot copy " + entry + " to " + to.string() + ": " + ec.message(), false;
  }
  return true;
}

bool WriteProbe(const std::string& dir, const std::string& url, std::string* error) {
  try {
    qx::registry::Store store(dir + "/registry.db");
    store.Write([&] {
      qx::registry::KeyId key = store.CreatePath(store.Hive(qx::registry::kMachineHive),
                                                 qx::registry::SplitPath(qx::utf8::Decode(kProbeKey)));
      store.SetValue(key, L"NetworkProbeUrl", qx::registry::kTypeSz,
                     qx::utf16::Encode(qx::utf8::Decode(url)) + std::string(2, '\0'));
    });
  } catch (const qx::registry::StoreError& e) {
    return *error = "the registry refused the probe address (error " + std::to_string(e.code) + ")", false;
  }
  return true;
}

int Install(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("install");
  std::optional<InstallOptions> o = ParseInstall(args);
  if (!o) return kRefused;
  if (!HasMachine(o->dir)) return 1;
  std::optional<ServerFiles> server;
  if (!o->server.empty() && !(server = ReadServerFiles(*o))) return kRefused;
  setenv("QX_MACHINE", o->dir.c_str(), 1);
  qx::machine::Switch(o->dir);
  std::optional<ProgramFiles> program;
  if (o->program && !(program = ReadProgramList())) return kRefused;
  qx::files::Target target;
  if (qx::files::Resolve(L"C:\\ProgramData\\QXReNewSystem", &target) != 0 || target.host.empty())
    return Failed("the machine has no C:\\ProgramData folder");
  std::error_code ec;
  std::filesystem::create_directories(target.host, ec);
  if (ec) return Failed("cannot make " + target.host + ": " + ec.message());
  std::string error;
  const std::string config = target.host + "/config.ini";
  if ((!o->sid.empty() || !std::filesystem::exists(config)) &&
      !qx::hostfile::WriteAtomic(config, IniBytes("[App]\r\nsid=" + (o->sid.empty() ? "001" : o->sid) + "\r\n"), 0644,
                                 &error))
    return Failed(error);
  if (server && !WriteServiceFiles(*o, *server, target.host, &error)) return Failed(error);
  if (!o->probe.empty() && !WriteProbe(o->dir, o->probe, &error)) return Failed(error);
  if (program && !CopyProgram(*o, *program, &error)) return Failed(error);
  return 0;
}

// A 32-bit hexadecimal value, "0x" optional; refused (naming `what`) otherwise.
std::optional<uint32_t> Hex(const std::string& what, const std::string& text) {
  std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    Refuse(what + " " + qxtools::Shown(text) + " is not a 32-bit hexadecimal value");
    return std::nullopt;
  }
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// Text laid into registers four bytes each, as CPUID returns the vendor and brand.
std::vector<uint32_t> Words(const std::string& text, size_t bytes) {
  std::vector<uint32_t> words(bytes / 4, 0);
  for (size_t i = 0; i < text.size(); ++i)
    words[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
  return words;
}

std::string LeafKey(uint32_t leaf) {
  char key[16];
  std::snprintf(key, sizeof key, "0x%x", leaf);
  return key;
}

// LEAF=EAX,EBX,ECX,EDX, all hexadecimal, into the pins.
bool AddLeaf(const std::string& arg, qx::machine::Json& leaves) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    Usage("cpuid");
    return false;
  }
  auto leaf = Hex("the LEAF", arg.substr(0, eq));
  if (!leaf) return false;
  qx::machine::Json regs = qx::machine::Json::array();
  std::stringstream ss(arg.substr(eq + 1));
  for (std::string part; std::getline(ss, part, ',');) {
    auto value = Hex("the register", part);
    if (!value) return false;
    regs.push_back(*value);
  }
  if (regs.size() != 4) {
    Refuse("leaf " + qxtools::Shown(arg) + " needs four registers: EAX,EBX,ECX,EDX");
    return false;
  }
  leaves[LeafKey(*leaf)] = regs;
  return true;
}

// Leaves 0, 0x80000000 and 0x80000002-4 from the vendor, brand and highest leaves, then the
// leaves given, as the machine's whole processor.cpuid: the other leaves run on the host.
int Cpuid(const std::vector<std::string>& args) {
  if (args.empty() || !CheckDir(args[0])) return args.empty() ? Usage("cpuid") : kRefused;
  std::string vendor, brand;
  bool haveVendor = false, haveBrand = false;
  uint32_t maxLeaf = 0xD, maxExt = 0x80000008;
  qx::machine::Json given = qx::machine::Json::object();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool flag = a == "--vendor" || a == "--brand" || a == "--max-leaf" || a == "--max-ext";
    if (flag && i + 1 >= args.size()) return Usage("cpuid");
    if (a == "--vendor")
      vendor = args[++i], haveVendor = true;
    else if (a == "--brand")
      brand = args[++i], haveBrand = true;
    else if (a == "--max-leaf" || a == "--max-ext") {
      auto value = Hex("the " + a, args[++i]);
      if (!value) return kRefused;
      (a == "--max-leaf" ? maxLeaf : maxExt) = *value;
    } else if (!AddLeaf(a, given))
      return kRefused;
  }
  if (!haveVendor || !haveBrand) return Usage("cpuid");
  if (vendor.size() > 12) return Refuse("the vendor " + qxtools::Shown(vendor) + " is longer than 12 bytes");
  if (brand.size() > 48) return Refuse("the brand " + qxtools::Shown(brand) + " is longer than 48 bytes");
  std::vector<uint32_t> v = Words(vendor, 12), b = Words(brand, 48);
  qx::machine::Json leaves = {{"0x0", {maxLeaf, v[0], v[2], v[1]}}, {"0x80000000", {maxExt, 0, 0, 0}}};
  for (uint32_t i = 0; i < 3; ++i)
    leaves[LeafKey(0x80000002 + i)] = {b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3]};
  leaves.update(given);
  if (!HasMachine(args[0])) return 1;
  std::string error;
  if (!qx::machine::ValidateKey("processor.cpuid", leaves, &error)) return Refuse(error);
  if (!qx::machine::SetKey(args[0], "processor.cpuid", leaves, &error)) return Failed(error);
  return 0;
}

// A number as JSON reads it ("61", "72.5"); refused (naming `what`) otherwise.
std::optional<qx::machine::Json> Decimal(const std::string& what, const std::string& text) {
  qx::machine::Json value = qx::machine::Json::parse(text, nullptr, false);
  if (!value.is_discarded() && value.is_number()) return value;
  Refuse(what + " " + qxtools::Shown(text) + " is not a number");
  return std::nullopt;
}

// The machine.json entry of `gpu add`, its options checked; NVML's NVSMI folder wanted in *nvsmi.
std::optional<qx::machine::Json> ParseGpu(const std::vector<std::string>& args, bool* nvsmi) {
  qx::machine::Json gpu = qx::machine::Json::object();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--vendor" && hasValue) {
      gpu["vendor"] = args[++i];
    } else if ((a == "--temperature" || a == "--usage") && hasValue) {
      auto value = Decimal("the " + a, args[++i]);
      if (!value) return std::nullopt;
      gpu[a.substr(2)] = *value;
    } else if (a == "--apis" && hasValue) {
      gpu["apis"] = qx::machine::Json::array();
      std::stringstream list(args[++i]);
      for (std::string api; std::getline(list, api, ',');) gpu["apis"].push_back(api);
    } else if (a == "--inactive") {
      gpu["active"] = false;
    } else if (a == "--nvsmi") {
      *nvsmi = true;
    } else {
      return Usage("gpu add"), std::nullopt;
    }
  }
  if (!gpu.contains("vendor")) return Usage("gpu add"), std::nullopt;
  const bool amd = gpu["vendor"] == "amd";
  if (amd && *nvsmi) return Refuse("--nvsmi is NVIDIA's folder; an amd GPU has none"), std::nullopt;
  if (!amd && (gpu.contains("apis") || gpu.contains("active")))
    return Refuse("--apis and --inactive are an amd GPU's"), std::nullopt;
  std::string error;
  if (!qx::machine::ValidateKey("gpus", qx::machine::Json::array({gpu}), &error)) return Refuse(error), std::nullopt;
  return gpu;
}

// The folder beside this program that holds the GPU libraries.
std::string GpuModules() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  std::string program = self;
  return program.substr(0, program.rfind('/')) + "/gpu";
}

std::wstring NvsmiFolder() {
  return qx::environment::Get(L"ProgramFiles").value_or(L"C:\\Program Files") + L"\\NVIDIA Corporation\\NVSMI";
}

int GpuAdd(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("gpu add");
  if (!CheckDir(args[0])) return kRefused;
  bool nvsmi = false;
  auto gpu = ParseGpu(args, &nvsmi);
  if (!gpu) return kRefused;
  if (!HasMachine(args[0])) return 1;
  setenv("QX_MACHINE", args[0].c_str(), 1);
  qx::machine::Switch(args[0]);
  qx::machine::Json gpus = qx::machine::Current()->desc.value("gpus", qx::machine::Json::array());
  gpus.push_back(*gpu);
  const std::string file = (*gpu)["vendor"] == "amd" ? "atiadlxx.dll" : "nvml.dll";
  std::string error;
  if (!qx::toolsinstall::InstallModule(GpuModules() + "/" + file,
                                       nvsmi ? NvsmiFolder() : qx::environment::SystemDirectory(), &error) ||
      !qx::machine::SetKey(args[0], "gpus", gpus, &error))
    return Failed(error);
  return 0;
}

int GpuClear(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("gpu clear");
  if (!CheckDir(args[0])) return kRefused;
  if (!HasMachine(args[0])) return 1;
  setenv("QX_MACHINE", args[0].c_str(), 1);
  qx::machine::Switch(args[0]);
  const std::wstring system = qx::environment::SystemDirectory();
  std::string error;
  for (const std::wstring& path : {system + L"\\nvml.dll", system + L"\\atiadlxx.dll", NvsmiFolder() + L"\\nvml.dll"})
    if (!qx::toolsinstall::RemoveModule(path, &error)) return Failed(error);
  if (!qx::machine::SetKey(args[0], "gpus", nullptr, &error)) return Failed(error);
  return 0;
}

// The GPUs the vendor libraries report, and the libraries themselves.
int Gpu(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("gpu");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "add") return GpuAdd(rest);
  if (args[0] == "clear") return GpuClear(rest);
  return Usage("gpu");
}

// The next start, from the machine's boot store.
int Boot(const std::vector<std::string>& args) {
  const bool firstStart = args.size() == 2 && args[1] == "--first-start";
  if (args.size() != 1 && !firstStart) return Usage("boot");
  if (!CheckDir(args[0])) return kRefused;
  if (!HasMachine(args[0])) return 1;
  setenv("QX_MACHINE", args[0].c_str(), 1);
  qx::machine::Switch(args[0]);
  std::string error;
  int rc = qxmachine::NextStart(firstStart, &error);
  if (!error.empty()) return Failed(error);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (qxtools::HelpAsked(argc, argv)) return Help();
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // "qxmachine boot --help", "qxmachine disk add -h": that command's usage.
  const auto help = [&](size_t at) { return args.size() > at && (args[at] == "--help" || args[at] == "-h"); };
  if (help(0)) return CommandHelp(command, "");
  if (help(1)) return CommandHelp(command, args[0]);
  if (command == "init") return Init(args);
  if (command == "show") return Show(args);
  if (command == "set") return Set(args);
  if (command == "reg") return Reg(args);
  if (command == "disk") return Disk(args);
  if (command == "tools") return Tools(args);
  if (command == "wlan") return Wlan(args);
  if (command == "trust") return Trust(args);
  if (command == "cpuid") return Cpuid(args);
  if (command == "gpu") return Gpu(args);
  if (command == "install") return Install(args);
  if (command == "boot") return Boot(args);
  return Usage(command);
}
