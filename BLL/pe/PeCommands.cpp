#include "pe/PeCommands.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "TextUtility.h"
#include "diskio/log.h"
#include "drive/describe.h"
#include "pe/ToolLine.h"

namespace {

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;

// diskpart is told each line a second after its answer; an answer that has not come within a
// minute never will (diskpart hangs, or has gone).
constexpr DWORD kPauseMs = 1000;
constexpr DWORD kAnswerMs = 60000;
constexpr DWORD kRoundMs = 200;

DWORD EndWith(DWORD error) {
  SetLastError(error);
  return error;
}

// Runs the line and waits for its end: the exit code, or the start's error; *output gets what
// it printed.
DWORD RunLine(const std::string& line, std::string* output = nullptr) {
  CommandInteractor interactor;
  CommandChannel* channel = pe_tools::Start(interactor, line);
  if (!channel) return EndWith(pe_tools::StartError());
  channel->WaitForExit(INFINITE);
  if (output) *output = channel->ReadOutput();
  DWORD code = channel->GetExitCode();
  SetLastError(code);
  return code;
}

// Formats the line into a buffer of `size` bytes and runs it.
template <typename... Args>
DWORD RunFormatted(size_t size, std::string* output, const char* format, Args... args) {
  std::string line;
  if (!pe_tools::FormatLine(&line, size, format, args...)) return ERROR_FILENAME_EXCED_RANGE;
  return RunLine(line, output);
}

// The ANSI text of a wide one; false when a non-empty text does not convert.
bool AnsiText(const wchar_t* wide, std::string* ansi) {
  *ansi = wide ? WideToAnsiString(wide) : std::string();
  return !(wide && *wide && ansi->empty());
}

// Waits for diskpart's next answer, holding `mark` when one is given, and clears it; false when
// diskpart ended first or no answer came within the limit.
bool AwaitAnswer(CommandChannel* diskpart, const char* mark) {
  ULONGLONG start = GetTickCount64();
  std::string seen;
  while (GetTickCount64() - start < kAnswerMs) {
    if (diskpart->WaitForOutput(kRoundMs)) {
      seen += diskpart->ReadOutput();
      if (!mark || seen.find(mark) != std::string::npos) return true;
    } else if (diskpart->HasExited()) {
      return false;
    }
  }
  return false;
}

struct Exchange {
  const char* awaited;  // what the answer before the line must hold; null: any output
  std::string line;
};

// Each line sent after the answer before it; false at the first answer or write that fails.
bool Talk(CommandChannel* diskpart, const std::vector<Exchange>& dialogue) {
  for (const Exchange& e : dialogue) {
    if (!AwaitAnswer(diskpart, e.awaited)) return false;
    if (!diskpart->WriteInput(e.line, kPauseMs, kAnswerMs)) return false;
  }
  return true;
}

// diskpart's exit code once it has ended after "exit" (ended by force after the limit).
DWORD Finish(CommandChannel* diskpart) {
  diskpart->WaitForExit(kAnswerMs);
  diskpart->Close();
  return diskpart->GetExitCode();
}

std::string LetterText(char letter) { return std::string(1, letter); }

// The first non-zero code of a sequence of steps.
class FirstFailure {
 public:
  void Note(DWORD code) {
    if (!code_) code_ = code;
  }
  DWORD Code() const { return code_; }

 private:
  DWORD code_ = 0;
};

}  // namespace

DWORD PeRunCmd(const char* command) {
  return RunFormatted(512, nullptr, "X:\\Windows\\System32\\cmd.exe /c %s", command);
}

DWORD PeRunCmd(const wchar_t* command) {
  std::string ansi;
  if (!AnsiText(command, &ansi)) return EndWith(ERROR_NO_UNICODE_TRANSLATION);
  return PeRunCmd(ansi.c_str());
}

DWORD PeRunDism(const char* arguments, std::string* output) {
  output->clear();
  return RunFormatted(512, output, "X:\\Windows\\System32\\dism.exe %s", arguments);
}

DWORD PeRunDism(const wchar_t* arguments, std::string* output) {
  std::string ansi;
  output->clear();
  if (!AnsiText(arguments, &ansi)) return EndWith(ERROR_NO_UNICODE_TRANSLATION);
  return PeRunDism(ansi.c_str(), output);
}

DWORD PeReboot() { return RunFormatted(260, nullptr, "X:\\Windows\\system32\\wpeutil.exe reboot"); }

DWORD PeFormatVolume(char letter, const wchar_t* fileSystem, uint32_t unitSize, const wchar_t* label) {
  std::string fs, name;
  if (!AnsiText(fileSystem, &fs) || !AnsiText(label, &name)) return EndWith(ERROR_NO_UNICODE_TRANSLATION);
  return RunFormatted(512, nullptr, "X:\\Windows\\system32\\format.com %c: /fs:%s /a:%d /q /y /v:%s", letter,
                      fs.c_str(), static_cast<int>(unitSize), name.c_str());
}

int PePartitionDisk(int disk, int partition, char letter) {
  CommandInteractor interactor;
  CommandChannel* diskpart = pe_tools::Start(interactor, "diskpart.exe");
  if (!diskpart) return -1;
  Talk(diskpart, {{nullptr, "sel disk " + std::to_string(disk)},
                  {nullptr, "sel par " + std::to_string(partition)},
                  {nullptr, "del par"},
                  {"DiskPart", "create par efi size=260"},
                  {"DiskPart", "format quick fs=fat32 label=\"ESP\""},
                  {"DiskPart", "create par pri"},
                  {"DiskPart", "format quick fs=ntfs label=\"Windows\""},
                  {"DiskPart", "assign letter=" + LetterText(letter)},
                  {"DiskPart", "exit"}});
  return static_cast<int>(Finish(diskpart));
}

bool PeSetActiveVolume(CommandChannel* diskpart, char letter) {
  std::string select;
  if (!pe_tools::FormatLine(&select, 64, "select volume %c", letter)) return false;
  return Talk(diskpart, {{nullptr, select}, {nullptr, "active"}, {nullptr, "exit"}});
}

DWORD PeWriteBootFiles(int kind, char systemLetter, std::vector<char> letters) {
  if (kind != kPeBootBios && kind != kPeBootUefi) return EndWith(ERROR_INVALID_PARAMETER);
  const bool uefi = kind == kPeBootUefi;
  FirstFailure first;
  first.Note(RunFormatted(388, nullptr,
                          uefi ? "X:\\Windows\\system32\\bootsect.exe /nt60 %c: /force"
                               : "X:\\Windows\\system32\\bootsect.exe /nt60 %c: /force /mbr",
                          systemLetter));
  if (!uefi) {
    CommandInteractor interactor;
    CommandChannel* diskpart = pe_tools::Start(interactor, "diskpart.exe");
    if (!diskpart) {
      first.Note(pe_tools::StartError());
    } else {
      bool answered = PeSetActiveVolume(diskpart, systemLetter);
      DWORD code = Finish(diskpart);
      // diskpart that left before it was told "exit" did not make the volume active.
      first.Note(code ? code : answered ? 0 : ERROR_BROKEN_PIPE);
    }
  }
  letters.push_back(systemLetter);
  for (char windows : letters) {
    for (char system : letters)
      first.Note(
          RunFormatted(388, nullptr, "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows /s %c: /f ALL", windows, system));
    first.Note(uefi ? RunFormatted(388, nullptr, "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows", windows)
                    : RunFormatted(388, nullptr, "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows /s %c: /f BIOS",
                                   windows, windows));
  }
  return EndWith(first.Code());
}

namespace {

const char* const kArchitectures[] = {"", "x86", "amd64", "arm", "arm64"};

// The answer file's text, CR LF line ends.
std::string UnattendText(const char* architecture, uint32_t bits) {
  std::string xml;
  auto line = [&xml](int depth, const std::string& text) { xml += std::string(depth * 2, ' ') + text + "\r\n"; };
  auto component = [&](const char* name) {
    line(2, std::string("<component name=\"") + name + "\" processorArchitecture=\"" + architecture +
                "\" publicKeyToken=\"31bf3856ad364e35\" language=\"neutral\" versionScope=\"nonSxS\" "
                "xmlns:wcm=\"http://schemas.microsoft.com/WMIConfig/2002/State\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
  };
  line(0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  line(0, "<unattend xmlns=\"urn:schemas-microsoft-com:unattend\">");
  if (bits & kUnattendSpecialize) {
    static const char* const kCommands[] = {
        "reg add HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OOBE /v BypassNRO /t REG_DWORD /d 1 /f",
        "reg add HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel /v "
        "{20D04FE0-3AEA-1069-A2D8-08002B30309D} /t REG_DWORD /d 0 /f"};
    line(1, "<settings pass=\"specialize\">");
    component("Microsoft-Windows-Deployment");
    line(3, "<RunSynchronous>");
    for (int i = 0; i < 2; ++i) {
      line(4, "<RunSynchronousCommand wcm:action=\"add\">");
      line(5, "<Order>" + std::to_string(i + 1) + "</Order>");
      line(5, std::string("<Path>") + kCommands[i] + "</Path>");
      line(4, "</RunSynchronousCommand>");
    }
    line(3, "</RunSynchronous>");
    line(2, "</component>");
    line(1, "</settings>");
  }
  if (bits & (kUnattendOobe | kUnattendInternational | kUnattendLogon | kUnattendNoEncryption)) {
    line(1, "<settings pass=\"oobeSystem\">");
    if (bits & (kUnattendOobe | kUnattendLogon)) {
      component("Microsoft-Windows-Shell-Setup");
      line(3, "<TimeZone>China Standard Time</TimeZone>");
      line(3, "<AutoLogon>");
      line(4, "<Enabled>true</Enabled>");
      line(4, "<Username>Administrator</Username>");
      // One logon, for FirstLogon.cmd; no standing logon without a password.
      line(4, "<LogonCount>1</LogonCount>");
      line(3, "</AutoLogon>");
      line(3, "<FirstLogonCommands>");
      line(4, "<SynchronousCommand wcm:action=\"add\">");
      line(5, "<CommandLine>C:\\Windows\\Setup\\Scripts\\FirstLogon.cmd</CommandLine>");
      line(5, "<Order>1</Order>");
      line(4, "</SynchronousCommand>");
      line(3, "</FirstLogonCommands>");
      if (bits & kUnattendOobe) {
        line(3, "<OOBE>");
        line(4, "<SkipMachineOOBE>true</SkipMachineOOBE>");
        line(4, "<SkipUserOOBE>true</SkipUserOOBE>");
        line(3, "</OOBE>");
      }
      line(2, "</component>");
    }
    if (bits & kUnattendInternational) {
      component("Microsoft-Windows-International-Core");
      line(3, "<InputLocale>00000804</InputLocale>");
      for (const char* name : {"SystemLocale", "UserLocale", "UILanguage", "UILanguageFallback"})
        line(3, std::string("<") + name + ">zh-CN</" + name + ">");
      line(2, "</component>");
    }
    if (bits & kUnattendNoEncryption) {
      component("Microsoft-Windows-SecureStartup-FilterDriver");
      line(3, "<PreventDeviceEncryption>true</PreventDeviceEncryption>");
      line(2, "</component>");
      component("Microsoft-Windows-EnhancedStorage-Adm");
      line(3, "<TCGSecurityActivationDisabled>1</TCGSecurityActivationDisabled>");
      line(2, "</component>");
    }
    line(1, "</settings>");
  }
  line(0, "</unattend>");
  return xml;
}

// The folder for the answer file: the temporary one, else the program's, else the current one.
std::string UnattendFolder() {
  char folder[MAX_PATH] = "";
  if (GetTempPathUtf8(MAX_PATH, folder)) return folder;
  DiskLogPrintf("Could not get temp directory: %s", GetLastErrorText());
  if (GetAppDirUtf8(MAX_PATH, folder)) return folder;
  DiskLogPrintf("Could not get application directory: %s", GetLastErrorText());
  return ".\\";
}

// Writes the whole text to the file named in UTF-8; false with the failed call's error.
bool WriteWhole(const char* path, const std::string& text) {
  wchar_t* wide = Utf8ToWideAlloc(path);
  if (!wide) return false;
  FILE* file = nullptr;
  errno_t opened = _wfopen_s(&file, wide, L"wb");
  DWORD error = GetLastError();
  std::free(wide);
  if (opened || !file) {
    SetLastError(error ? error : ERROR_OPEN_FAILED);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  error = GetLastError();
  bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  SetLastError(error ? error : ERROR_WRITE_FAULT);
  return false;
}

}  // namespace

std::string BuildUnattendFile(int architecture, uint32_t bits) {
  if (architecture < 1 || architecture > 4 || bits == 0) {
    DiskLogPrintf("Note: No Windows User Experience options selected");
    SetLastError(ERROR_INVALID_PARAMETER);
    return "";
  }
  std::string folder = UnattendFolder();
  char path[MAX_PATH] = "";
  if (!GetTempFileNameUtf8(folder.c_str(), "QXReNew", 0, path)) return "";
  DiskLogPrintf("Selected Windows User Experience options:");
  if (!WriteWhole(path, UnattendText(kArchitectures[architecture], bits))) {
    // A half-written answer file must not be taken for a whole one.
    DWORD error = GetLastError();
    if (wchar_t* wide = Utf8ToWideAlloc(path)) {
      DeleteFileW(wide);
      std::free(wide);
    }
    SetLastError(error);
    return "";
  }
  return path;
}

DWORD PeWriteUnattend(char letter, int architecture, uint32_t bits) {
  std::string file = BuildUnattendFile(architecture, bits);
  if (file.empty()) return EndWith(pe_tools::StartError());
  std::string folder;
  if (!pe_tools::FormatLine(&folder, MAX_PATH, "%c:\\Windows\\Panther", letter))
    return EndWith(ERROR_FILENAME_EXCED_RANGE);
  std::wstring wideFolder(folder.begin(), folder.end()), target = wideFolder + L"\\unattend.xml";
  if (!CreateDirectoryW(wideFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return EndWith(pe_tools::StartError());
  wchar_t* source = Utf8ToWideAlloc(file.c_str());
  if (!source) return EndWith(ERROR_NO_UNICODE_TRANSLATION);
  BOOL copied = CopyFileW(source, target.c_str(), TRUE);
  DWORD error = GetLastError();
  std::free(source);
  if (!copied) return EndWith(error ? error : ERROR_GEN_FAILURE);
  return EndWith(ERROR_SUCCESS);
}
