// qxmachine: makes and edits simulated machines.
//   qxmachine init DIR [--acp N] [--oemcp N]
//   qxmachine show DIR
//   qxmachine set DIR KEY VALUE     (VALUE is JSON when it parses, else a string; null removes)
//   qxmachine reg import DIR FILE   (a .reg file into the machine's registry, all or nothing)
//   qxmachine reg export DIR KEY    (the key and everything below it as .reg text, UTF-8)
//   qxmachine disk add DIR --size SIZE [--sector N] [--removable] [--bus usb|sata|nvme|virtual]
//   qxmachine disk list DIR
//   qxmachine disk letter DIR DISK PARTITION LETTER
//   qxmachine tools install DIR --into 'X:\folder' [NAME...]
//   qxmachine wlan add DIR NAME --key KEY | wlan list DIR | wlan clear DIR
// Exit codes: 0 done, 1 failed, 2 usage or a refused value.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qx/disks.h"
#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/registry.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "qx/wlan.h"

namespace {

int Usage() {
  std::fputs(
      "usage: qxmachine init DIR [--acp N] [--oemcp N]\n"
      "       qxmachine show DIR\n"
      "       qxmachine set DIR KEY VALUE\n"
      "       qxmachine reg import DIR FILE\n"
      "       qxmachine reg export DIR KEY\n"
      "       qxmachine disk add DIR --size SIZE [--sector 512|4096] [--removable] [--bus usb|sata|nvme]\n"
      "       qxmachine disk list DIR\n"
      "       qxmachine disk letter DIR DISK PARTITION LETTER\n"
      "       qxmachine tools install DIR --into 'X:\\folder' [NAME...]\n"
      "       qxmachine wlan add DIR NAME --key KEY | wlan list DIR | wlan clear DIR\n",
      stderr);
  return 2;
}

std::optional<unsigned> ParsePage(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(s));
}

// The tool stand-ins beside this program, into a folder of the machine (default: its System32).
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
  program = program.substr(0, program.rfind('/')) + "/qxtools";
  setenv("QX_MACHINE", dir.c_str(), 1);
  qx::machine::Switch(dir);
  if (folder.empty()) folder = qx::environment::SystemDirectory();
  return qx::toolsinstall::Install(program, folder, names, error);
}

int Init(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::optional<unsigned> acp, oemcp;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--acp" || args[i] == "--oemcp") && i + 1 < args.size()) {
      auto page = ParsePage(args[i + 1]);
      if (!page || !qx::machine::IsSupportedCodePage(*page)) {
        std::fprintf(stderr, "qxmachine: unsupported code page %s\n", args[i + 1].c_str());
        return 2;
      }
      (args[i] == "--acp" ? acp : oemcp) = page;
      ++i;
    } else {
      return Usage();
    }
  }
  std::string error;
  if (!qx::machine::Init(args[0], acp, oemcp, &error) || !InstallTools(args[0], L"", {}, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

bool HasMachine(const std::string& dir);

int Tools(const std::vector<std::string>& args) {
  if (args.size() < 4 || args[0] != "install" || args[2] != "--into") return Usage();
  if (!HasMachine(args[1])) return 1;
  std::string error;
  if (!InstallTools(args[1], qx::utf8::Decode(args[3]), {args.begin() + 4, args.end()}, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::ifstream in(args[0] + "/machine.json", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", args[0].c_str());
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  qx::machine::Json value = qx::machine::Json::parse(args[2], nullptr, false);
  if (value.is_discarded()) value = args[2];
  std::string error;
  std::string file = args[0] + "/machine.json";
  if (!std::ifstream(file)) {
    std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", args[0].c_str());
    return 1;
  }
  if (!value.is_null() && !qx::machine::ValidateKey(args[1], value, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 2;
  }
  if (!qx::machine::SetKey(args[0], args[1], value, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return error.rfind("unknown key", 0) == 0 ? 2 : 1;
  }
  return 0;
}

bool HasMachine(const std::string& dir) {
  if (std::ifstream(dir + "/machine.json")) return true;
  std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", dir.c_str());
  return false;
}

// "8G", "512M", "1048576": K, M, G and T are powers of 1024.
std::optional<uint64_t> ParseSize(const std::string& s) {
  size_t digits = s.find_first_not_of("0123456789");
  if (digits == 0 || s.empty() || digits + 1 < s.size() || (digits == std::string::npos && s.size() > 19) || digits > 19)
    return std::nullopt;
  uint64_t value = std::stoull(s.substr(0, digits));
  int shift = 0;
  if (digits != std::string::npos) {
    const std::string units = "KMGT";
    auto unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(s[digits]))));
    if (unit == std::string::npos) return std::nullopt;
    shift = 10 * static_cast<int>(unit + 1);
  }
  if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::optional<uint32_t> ParseNumber(const std::string& s) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(s));
}

int DiskAdd(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  qx::disks::NewDisk spec;
  bool sized = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      auto size = ParseSize(args[++i]);
      if (!size) return Usage();
      spec.size = *size;
      sized = true;
    } else if (a == "--sector" && hasValue) {
      auto n = ParseNumber(args[++i]);
      if (!n) return Usage();
      spec.sectorSize = *n;
    } else if (a == "--bus" && hasValue) {
      spec.bus = args[++i];
    } else if (a == "--removable") {
      spec.removable = true;
    } else {
      return Usage();
    }
  }
  if (!sized) return Usage();
  if (!HasMachine(args[0])) return 1;
  uint32_t number = 0;
  std::string error;
  if (!qx::disks::AddDisk(args[0], spec, &number, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return error.rfind("cannot", 0) == 0 ? 1 : 2;
  }
  std::printf("PhysicalDrive%u\n", number);
  return 0;
}

int DiskList(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  if (!HasMachine(args[0])) return 1;
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(args[0], &state, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 1;
  }
  for (const auto& d : state.disks) {
    const char* layout = "missing";
    int fd = qx::disks::OpenImage(args[0], d, false);
    if (fd >= 0) {
      auto style = qx::parttable::Read({fd, d.size, d.sectorSize}).style;
      layout = style == qx::parttable::Style::Gpt ? "GPT" : style == qx::parttable::Style::Mbr ? "MBR" : "RAW";
      close(fd);
    }
    std::printf("PhysicalDrive%u size=%llu sector=%u bus=%s %s layout=%s\n", d.number,
                static_cast<unsigned long long>(d.size), d.sectorSize, d.bus.c_str(),
                d.removable ? "removable" : "fixed", layout);
    for (const auto& v : d.volumes) {
      auto letter = state.LetterOf(v.guid);
      std::printf("  Partition%u offset=%llu size=%llu \\\\?\\Volume%s\\ %s\n", v.partition,
                  static_cast<unsigned long long>(v.offset), static_cast<unsigned long long>(v.length),
                  v.guid.c_str(), letter ? (std::string(1, *letter) + ":").c_str() : "-");
    }
  }
  return 0;
}

int DiskLetter(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage();
  auto number = ParseNumber(args[1]);
  auto partition = ParseNumber(args[2]);
  std::string letter = args[3];
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  if (!number || !partition || letter.size() != 1) return Usage();
  if (!HasMachine(args[0])) return 1;
  std::string error;
  if (!qx::disks::SetLetter(args[0], *number, *partition, letter[0], &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Disk(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "add") return DiskAdd(rest);
  if (args[0] == "list") return DiskList(rest);
  if (args[0] == "letter") return DiskLetter(rest);
  return Usage();
}

int Reg(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "import" && args[0] != "export")) return Usage();
  if (!HasMachine(args[1])) return 1;
  std::string error;
  if (args[0] == "import") {
    if (qx::registry::ImportRegFile(args[1], args[2], &error)) return 0;
  } else {
    std::string out;
    if (qx::registry::ExportRegKey(args[1], qx::utf8::Decode(args[2]), &out, &error))
      return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
  }
  std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
  return 1;
}

// The machine's saved Wi-Fi profiles.
int Wlan(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const std::string& dir = args[1];
  if (args[0] == "add" && args.size() == 5 && args[3] == "--key") {
    if (!HasMachine(dir)) return 1;
    return qx::wlan::Save(dir, args[2], qx::wlan::MakeProfile(args[2], args[4])) ? 0 : 1;
  }
  if (args.size() != 2) return Usage();
  if (!HasMachine(dir)) return 1;
  if (args[0] == "list") {
    for (const auto& profile : qx::wlan::Load(dir)) std::printf("%s\n", profile.first.c_str());
    return 0;
  }
  if (args[0] == "clear") return qx::wlan::Clear(dir) ? 0 : 1;
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "init") return Init(args);
  if (command == "show") return Show(args);
  if (command == "set") return Set(args);
  if (command == "reg") return Reg(args);
  if (command == "disk") return Disk(args);
  if (command == "tools") return Tools(args);
  if (command == "wlan") return Wlan(args);
  return Usage();
}
