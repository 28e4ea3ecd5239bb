// What every Windows tool stand-in shares: its arguments, output in the ANSI code page with
// CR LF, Windows paths mapped through the machine's drives, host programs run by absolute path,
// the record of each run in out/tools.jsonl.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qx/hostlock.h"

namespace qxtools {

struct Tool {
  std::string name;                // "bcdedit"
  std::wstring argsText;           // the command line after the program's name, as written
  std::vector<std::wstring> args;  // split by the C runtime's rules, without argv[0]
};

// Writes text in the ANSI code page, as given (callers write "\r\n").
void Print(const std::wstring& text);
void Line(const std::wstring& text = L"");
// Writes bytes as they are.
void Raw(const std::string& bytes);

// The system's text of a Windows error code ("The system cannot find the file specified.").
std::wstring SystemText(uint32_t code);
// The machine's user runs elevated.
bool Elevated();

// Host path of a Windows path (absolute or relative to the current folder); a missing tail is
// appended to the deepest folder that exists. For a path the tool `writes`, below the program
// folder the machine's own entry (a file's data copied, a folder made). 0 or the path layer's error.
uint32_t HostPath(const std::wstring& windowsPath, std::string* host, bool writes = false);
// A Windows path "X:\..." or "\\?\..."; the rest is relative.
bool IsWindowsAbsolute(const std::wstring& path);

// Runs a host program by absolute path with an argument vector (never a shell), `input` on its
// standard input; its standard output and error go to `output` as they come. The exit code, or
// -1 when it cannot run.
int RunHost(const std::string& program, const std::vector<std::string>& args, const std::string& input,
            const std::function<void(const std::string&)>& output);

// An exclusive lock on locks/<name> of the machine for the object's life (across processes).
class MachineLock : public qx::HostLock {
 public:
  explicit MachineLock(const char* name) : qx::HostLock(qx::MachineLockPath(name)) {}
};

// Without case.
bool Same(const std::wstring& a, const std::wstring& b);
std::wstring Lower(std::wstring text);
std::string Narrow(const std::wstring& text);  // UTF-8
std::wstring Wide(const std::string& text);    // from UTF-8

// The tools, each answering its exit code.
int Bcdedit(const Tool& tool);
int Dism(const Tool& tool);
int SevenZip(const Tool& tool);
int WimlibImagex(const Tool& tool);
int Netsh(const Tool& tool);
int Shutdown(const Tool& tool);
int Wpeutil(const Tool& tool);
int Cmd(const Tool& tool);
int Diskpart(const Tool& tool);
int Bootsect(const Tool& tool);
int Bcdboot(const Tool& tool);
int Format(const Tool& tool);
int Ping(const Tool& tool);

}  // namespace qxtools
