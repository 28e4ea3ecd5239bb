// The next start of a machine: its boot manager reads the system store, takes the one-time boot
// sequence (which it clears) or the default entry, and loads what the entry names.
#include "boot.h"

#include <windows.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "qx/bcd.h"
#include "qx/files.h"
#include "qx/hostfile.h"
#include "qx/hostlock.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace qxmachine {
namespace {

using Json = qx::bcd::Json;

struct Entry {
  std::string id;
  const Json* elements = nullptr;
};

std::string Text(const Json& elements, const char* name) {
  auto it = elements.find(name);
  return it != elements.end() && it->is_string() ? it->get<std::string>() : "";
}

// The entry the boot manager starts; a boot sequence is taken off the manager for good.
std::optional<std::string> ChooseEntry(Json* doc, bool* consumed) {
  Json& manager = (*doc)["objects"][qx::bcd::kBootmgrId]["elements"];
  auto sequence = manager.find("bootsequence");
  if (sequence != manager.end() && sequence->is_array() && !sequence->empty() && (*sequence)[0].is_string()) {
    std::string id = (*sequence)[0].get<std::string>();
    manager.erase("bootsequence");
    *consumed = true;
    return id;
  }
  std::string id = Text(manager, "default");
  if (id.empty()) return std::nullopt;
  return id;
}

// "[C:]\path" (a ramdisk's image) or "partition=C:" and a path: the Windows path, or empty.
std::wstring WindowsPath(const std::string& device, const std::string& path) {
  std::string letter;
  std::string rest = path;
  if (device.size() >= 4 && device[0] == '[' && device[2] == ':' && device[3] == ']') {
    letter = device.substr(1, 2);
    rest = device.substr(4) + path;
  } else if (device.rfind("partition=", 0) == 0 && device.size() == 12 && device[11] == ':') {
    letter = device.substr(10, 2);
  }
  if (letter.empty() || rest.empty() || rest[0] != '\\') return L"";
  return qx::utf8::Decode(letter + rest);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A file the entry needs as the boot manager names it, empty when it is there.
std::string Missing(const std::string& device, const std::string& path) {
  std::wstring windows = WindowsPath(device, path);
  if (windows.empty()) return device + path;
  return IsFile(windows) ? "" : qx::utf8::Encode(windows);
}

// The files a ramdisk loader needs: its image (device and osdevice) and the device options'
// ramdisk file. The first that cannot be found; empty when all are there.
std::string MissingRamdiskFile(const Json& objects, const Json& elements) {
  for (const char* name : {"device", "osdevice"}) {
    std::string value = Text(elements, name);
    if (value.rfind("ramdisk=", 0) != 0) continue;
    std::string image = value.substr(8), options;
    if (size_t comma = image.find(','); comma != std::string::npos) {
      options = Lower(image.substr(comma + 1));
      image.resize(comma);
    }
    if (std::string m = Missing(image, ""); !m.empty()) return m;
    auto device = objects.find(options);
    if (device == objects.end() || !device->is_object()) return options.empty() ? value : options;
    const Json& deviceElements = (*device)["elements"];
    std::string m = Missing(Text(deviceElements, "ramdisksdidevice"), Text(deviceElements, "ramdisksdipath"));
    if (!m.empty()) return m;
  }
  return "";
}

// The ramdisk image a loader starts, as a Windows path; empty when the entry is no ramdisk loader.
std::wstring RamdiskImage(const Json& elements) {
  std::string value = Text(elements, "device");
  if (value.rfind("ramdisk=", 0) != 0) return L"";
  std::string image = value.substr(8);
  image.resize(std::min(image.size(), image.find(',')));
  return WindowsPath(image, "");
}

const char kRamdiskLetter[] = "X";
const char kWimlib[] = "/usr/bin/wimlib-imagex";

bool ApplyFirstImage(const std::string& image, const std::string& folder, std::string* error) {
  const char* argv[] = {kWimlib, "apply", image.c_str(), "1", folder.c_str(), "--quiet", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  int rc = posix_spawn(&pid, kWimlib, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return *error = "cannot start " + std::string(kWimlib), false;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return *error = "image 1 of " + image + " does not apply", false;
  return true;
}

// The ramdisk drive while the PE runs: made before, gone after, whatever happened inside.
class RamdiskDrive {
 public:
  bool Make(std::string* error) {
    if (!qx::machine::SetKey(qx::machine::Root(), std::string("drives.") + kRamdiskLetter, {{"type", "ramdisk"}},
                             error))
      return false;
    made_ = true;
    qx::machine::Reload();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::filesystem::create_directories(Folder(), ec);
    if (ec) return *error = "cannot make " + Folder() + ": " + ec.message(), false;
    return true;
  }
  std::string Folder() const { return qx::machine::HostPath(std::string("drives/") + kRamdiskLetter); }
  ~RamdiskDrive() {
    if (!made_) return;
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    std::string ignored;
    qx::machine::SetKey(qx::machine::Root(), std::string("drives.") + kRamdiskLetter, nullptr, &ignored);
    qx::machine::Reload();
  }

 private:
  bool made_ = false;
};

// Runs the PE from its image: image 1 on the ramdisk drive, its start-up placing the run
// configuration where the PE-side program reads it, then that program; its exit code.
int StartPe(const std::wstring& image, std::string* error) {
  qx::files::Target target;
  if (qx::files::Resolve(image, &target) != 0 || target.host.empty())
    return *error = "cannot find " + qx::utf8::Encode(image) + " on the machine", 1;
  RamdiskDrive drive;
  if (!drive.Make(error) || !ApplyFirstImage(target.host, drive.Folder(), error)) return 1;
  const std::wstring x = qx::utf8::Decode(kRamdiskLetter) + L":";
  const std::wstring identifier = x + L"\\Program Files\\QXPE\\identifier";
  CreateDirectoryW((x + L"\\Windows").c_str(), nullptr);
  CreateDirectoryW((x + L"\\Windows\\System32").c_str(), nullptr);
  if (!CopyFileW(identifier.c_str(), (x + L"\\Windows\\System32\\identifier").c_str(), FALSE)) {
    std::printf("boot failed: %s missing\n", qx::utf8::Encode(identifier).c_str());
    return 1;
  }
  std::wstring line = L"\"" + x + L"\\Program Files\\QXPE\\QXSysRenewPE.exe\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::fflush(stdout);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, (x + L"\\").c_str(), &startup,
                      &child)) {
    std::printf("boot failed: %s cannot start (error %u)\n", qx::utf8::Encode(line).c_str(),
                static_cast<unsigned>(GetLastError()));
    return 1;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

}  // namespace

// The entry chosen and its files checked under the store's lock; *image is the ramdisk image of
// a loader that can start.
static int ChooseAndCheck(std::wstring* image, std::string* error) {
  qx::HostLock lock(qx::MachineLockPath("bcd.lock"));
  const std::string host = qx::machine::HostPath(qx::bcd::kSystemStore);
  std::string text;
  if (!qx::hostfile::Read(host, &text)) {
    *error = "the machine has no boot store: " + host;
    return 1;
  }
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_object() ||
      !doc["objects"].contains(qx::bcd::kBootmgrId)) {
    *error = "the boot store " + host + " holds no boot manager";
    return 1;
  }
  bool consumed = false;
  std::optional<std::string> id = ChooseEntry(&doc, &consumed);
  if (consumed && !qx::hostfile::WriteAtomic(host, doc.dump(2) + "\n", 0644, error)) return 1;
  const Json& objects = doc["objects"];
  if (!id || !objects.contains(*id)) {
    std::printf("boot failed: %s missing\n", id ? id->c_str() : "the default entry");
    return 1;
  }
  const Json& elements = objects[*id]["elements"];
  const std::string shown = *id == doc.value("current", "") ? "{current}" : *id;
  std::printf("boot %s %s\n", shown.c_str(), Text(elements, "description").c_str());
  std::string missing = MissingRamdiskFile(objects, elements);
  if (!missing.empty()) {
    std::printf("boot failed: %s missing\n", missing.c_str());
    return 1;
  }
  *image = RamdiskImage(elements);
  return 0;
}

int NextStart(std::string* error) {
  std::wstring image;
  {
    int rc = ChooseAndCheck(&image, error);
    if (rc != 0 || image.empty()) return rc;
  }
  return StartPe(image, error);
}

}  // namespace qxmachine
