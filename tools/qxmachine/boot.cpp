// The next start of a machine: its boot manager reads the system store, takes the one-time boot
// sequence (which it clears) or the default entry, and loads what the entry names.
#include "boot.h"

#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const wchar_t kSetupComplete[] = L"C:\\Windows\\Setup\\Scripts\\SetupComplete.cmd";
// How long the shell may take to make its desktop, and a first start without a display to end
// (its driver file answers its dialogs within seconds): past that it is ended.
constexpr auto kDesktopWait = std::chrono::seconds(60);
constexpr auto kHeadlessRun = std::chrono::minutes(5);
// The user of a first start without a display: the result dialog once its advert page has loaded
// (a page that fails shows the tiles, and the wait fails in the log), shot and closed; then the main
// window, which stays when the advert was shown.
const char kFirstStartSteps[] =
    "in-modal LAYOUT:XML_DLG_SUCCESS\n"
    "wait-widget ui_ad 20000\n"
    "screen out/first-start.png\n"
    "click btn_ok\n"
    "end\n"
    "click btn_close\n";

// The programs the script that ends the setup starts: its `start "" COMMAND` lines, `@echo off`
// skipped; false with the first other line in *bad.
bool StartedCommands(const std::string& text, std::vector<std::wstring>* commands, std::string* bad) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || Lower(line) == "@echo off") continue;
    const std::string start = "start \"\" ";
    if (Lower(line.substr(0, start.size())) != start || line.size() == start.size()) return *bad = line, false;
    commands->push_back(qx::utf8::Decode(line.substr(start.size())));
  }
  return true;
}

std::string BesideThisProgram(const std::string& name) {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

// The shell's desktop while the first start runs: qx-desktop beside this program, ended after it.
class Desktop {
 public:
  bool Start(std::string* error) {
    const std::string program = BesideThisProgram("qx-desktop");
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return *error = "cannot make a pipe for " + program, false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {program.c_str(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (rc != 0) return pid_ = 0, *error = "cannot start " + program, false;
    if (!Ready()) return *error = program + " made no desktop", false;
    return true;
  }
  ~Desktop() {
    if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    if (out_ >= 0) close(out_);
  }

 private:
  // Its line "desktop ready", within the wait.
  bool Ready() const {
    const auto end = std::chrono::steady_clock::now() + kDesktopWait;
    std::string said;
    while (said.find("desktop ready\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      said.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  pid_t pid_ = 0;
  int out_ = -1;
};

// Whether the programs started run without a display, as the window layer decides it.
bool HeadlessRun() {
  const char* backend = std::getenv("QX_BACKEND");
  const char* display = std::getenv("DISPLAY");
  if (backend && std::string(backend) == "headless") return true;
  return !(backend && std::string(backend) == "x11") && (!display || !*display);
}

// Without a display the programs are driven by the first start's driver file, named in the
// environment they inherit; the shots they report are read back from the machine's driver log.
class Driver {
 public:
  bool Make(std::string* error) {
    if (!HeadlessRun()) return true;
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qxmachine-first-start-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) return path_.clear(), *error = "cannot make a driver file in " + path_, false;
    const bool written = write(fd, kFirstStartSteps, sizeof kFirstStartSteps - 1) == sizeof kFirstStartSteps - 1;
    close(fd);
    if (!written) return *error = "cannot write " + path_, false;
    setenv("QX_DRIVER", path_.c_str(), 1);
    std::error_code ec;
    logged_ = std::filesystem::file_size(Log(), ec);
    if (ec) logged_ = 0;
    return true;
  }
  bool Headless() const { return !path_.empty(); }
  // "screen PATH WxH" for each shot the run reported.
  void PrintShots() const {
    if (!Headless()) return;
    std::ifstream log(Log());
    log.seekg(static_cast<std::streamoff>(logged_));
    static const std::regex kShot("^[0-9]+: ((shot|screen) .* [0-9]+x[0-9]+)$");
    std::smatch m;
    for (std::string line; std::getline(log, line);)
      if (std::regex_match(line, m, kShot)) std::printf("%s\n", m[1].str().c_str());
  }
  ~Driver() {
    if (!Headless()) return;
    unsetenv("QX_DRIVER");
    unlink(path_.c_str());
  }

 private:
  static std::string Log() { return qx::machine::HostPath("out/driver.log"); }
  std::string path_;
  uintmax_t logged_ = 0;
};

// One program the setup's script starts: started on the machine and waited for ("exit N"), within
// the bound of a run without a display; its exit code, 1 when it cannot start.
int RunStarted(const std::wstring& command, bool headless) {
  std::printf("start %s\n", qx::utf8::Encode(command).c_str());
  std::fflush(stdout);
  std::wstring line = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  bool started = false;
  {
    // As setup starts it, without a console: what it and its children print goes nowhere (the
    // child takes this process's standard output); its errors stay in sight.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), none = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out >= 0 && none >= 0) dup2(none, STDOUT_FILENO);
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    const DWORD why = GetLastError();
    if (out >= 0) dup2(out, STDOUT_FILENO), close(out);
    if (none >= 0) close(none);
    SetLastError(why);
  }
  if (!started) {
    std::printf("boot failed: %s cannot start (error %u)\n", qx::utf8::Encode(command).c_str(),
                static_cast<unsigned>(GetLastError()));
    return 1;
  }
  // Real time: the machine's clock may be one that tests move by hand.
  const auto end = std::chrono::steady_clock::now() + kHeadlessRun;
  while (WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) {
    if (headless && std::chrono::steady_clock::now() > end) {
      std::printf("boot failed: still running after %lld s without a display, ended\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kHeadlessRun).count()));
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

// The new system's first start: what the end of its setup runs, on the shell's desktop. Nothing
// when no setup has just ended (no script).
int FirstStart(std::string* error) {
  qx::files::Target target;
  std::string text;
  if (qx::files::Resolve(kSetupComplete, &target) != 0 || target.host.empty() ||
      !qx::hostfile::Read(target.host, &text))
    return 0;
  std::vector<std::wstring> commands;
  std::string bad;
  if (!StartedCommands(text, &commands, &bad)) {
    std::printf("boot failed: %s: cannot run \"%s\"\n", qx::utf8::Encode(kSetupComplete).c_str(), bad.c_str());
    return 1;
  }
  Desktop desktop;
  Driver driver;
  if (!desktop.Start(error) || !driver.Make(error)) return 1;
  int rc = 0;
  for (const std::wstring& command : commands) {
    const int code = RunStarted(command, driver.Headless());
    driver.PrintShots();
    std::printf("exit %d\n", code);
    rc = rc != 0 ? rc : code;
  }
  return rc == 0 ? 0 : 1;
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

int NextStart(bool firstStart, std::string* error) {
  // A PE that is done restarts the machine: with firstStart that start follows, once.
  for (int starts = firstStart ? 2 : 1; starts > 0; --starts) {
    std::wstring image;
    if (int rc = ChooseAndCheck(&image, error); rc != 0) return rc;
    if (image.empty()) return firstStart ? FirstStart(error) : 0;
    if (int rc = StartPe(image, error); rc != 0) return rc;
  }
  return 0;
}

}  // namespace qxmachine
