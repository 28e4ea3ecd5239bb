// qxdev: runs library functions from the command line, one family per file.
// Exit codes: 0 done, 1 the library function failed, 2 usage or a refused argument.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SOUI::testing {
class StepBuilder;
}

namespace qxdev {

// Runs COMMAND with its arguments (UTF-8 as given); returns the exit code.
using Handler = int (*)(const std::string& command, const std::vector<std::string>& args);

bool Register(const char* family, Handler handler, const char* usage);

// UTF-8 <-> wide, for arguments and output.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);
// One line (UTF-8, "\n" added) on stdout or stderr; on stderr a message that quotes a long
// argument is cut.
void Out(const std::wstring& line);
void Err(const std::wstring& line);
// Hex digits to bytes, blanks between bytes allowed: "D6D0 CEC4".
bool ParseHex(const std::string& text, std::string* bytes);

// Every refusal of a command line goes through these, so each is one line on stderr and exit
// kRefused, decided before anything on the machine changes.
constexpr int kRefused = 2;
// Prints the family's usage and answers 2.
int Usage(const char* family);
// Prints "qxdev FAMILY: WHAT" and answers 2.
int Refuse(const std::wstring& what);
// An argument as a message shows it: quoted, and cut short, since it may be 100,000 characters.
std::wstring Shown(const std::string& arg);
// A whole number from min to max, decimal or 0x hex, with nothing before or after it; otherwise
// refused (message naming `what`) and nullopt.
std::optional<uint64_t> Number(const char* what, const std::string& text, uint64_t max, uint64_t min = 0);
// "WxH", each side 0 to 32767 (a window's coordinates are 16-bit in its messages); otherwise
// refused (message naming --size) and false.
bool ParseSize(const std::string& text, int* w, int* h);
// False, refused with a message naming `what`, when the argument is empty.
bool Given(const char* what, const std::string& text);

// The drive layer's commands of the disk family; -1 for a command it does not know.
int DriveCommand(const std::string& command, const std::vector<std::string>& args);
// main dialog KIND [OPTION]... [STEP]...: one of the main window's dialogs over a plain host.
int MainDialog(const std::vector<std::string>& args);
// sys perf [--count N] [--interval MS]: the performance monitor's refreshes.
int SysPerf(const std::vector<std::string>& args);

// While it lives, the debugger lines of this process go to stdout or stderr, one each.
class Echo {
 public:
  explicit Echo(bool toStdout);
  ~Echo();
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

 private:
  int id_;
};

// The program's log as start-up sets it up: "logs\QXLog.log" beside the executable; false (printed)
// when it cannot be opened.
bool StartLog();

// online apply|pe ...: the image tools and the PE-side commands (online_pe.cpp).
int OnlinePe(const std::string& command, const std::vector<std::string>& args);

// udisk page [STEP]...: the main window on the USB tab, driven by the steps.
int UDiskPage(const std::vector<std::string>& args);
// udisk road N [--system MIRROR_VAL] [--large] [--shot PNG] (udisk_road.cpp).
int UDiskRoad(const std::vector<std::string>& args);

// udisk extract ARCHIVE FOLDER | copy SRC DST (udisk_tools.cpp); -1 for another command.
int UDiskTools(const std::string& command, const std::vector<std::string>& args);
// online identifier FILE | dism mount|unmount ...: *known false for any other command.
int OnlineRenewCommand(const std::string& command, const std::vector<std::string>& args, bool* known);
// online run's --restart-now (clicks, prints the power records that follow) and --restart-later;
// false for any other word.
bool OnlineRenewRunStep(const std::string& word, SOUI::testing::StepBuilder& steps,
                        const std::function<void(const std::wstring&)>& fail);
// online efi: "uefi=0|1 bootcurrent=XXXX partition={GUID} store=PATH", empty where nothing was found.
int OnlineEfi(const std::vector<std::string>& args);
// online bootentry PE SDI: the boot-entry stage as a run makes it (online_efi.cpp).
int OnlineBootEntry(const std::vector<std::string>& args);

// A physical drive number as the drive layer's drive index (0x80 + N), or refused and nullopt.
std::optional<uint32_t> DriveIndex(const std::string& text);

}  // namespace qxdev

#define QXDEV_CONCAT2(a, b) a##b
#define QXDEV_CONCAT(a, b) QXDEV_CONCAT2(a, b)
#define QXDEV_FAMILY(name, handler, usage) \
  static const bool QXDEV_CONCAT(qxdev_registered_, __LINE__) = qxdev::Register(name, handler, usage)
