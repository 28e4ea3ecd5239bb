// diskpart, bootsect, bcdboot and format: they answer as the real tools do to the deployment
// commands' forms and record what they were asked, but change no disk.
#include <windows.h>

#include <iostream>
#include <regex>

#include "common.h"
#include "qx/machine.h"

namespace qxtools {
namespace {

int Denied() {
  Line(SystemText(ERROR_ACCESS_DENIED));
  return ERROR_ACCESS_DENIED;
}

int Refused() {
  Line(SystemText(ERROR_INVALID_PARAMETER));
  return ERROR_INVALID_PARAMETER;
}

bool Matches(const std::wstring& text, const wchar_t* pattern) {
  return std::regex_match(text, std::wregex(pattern, std::regex::icase));
}

// One diskpart command's reply.
std::wstring Reply(const std::wstring& command, bool* disk, bool* partition, bool* leave) {
  if (Matches(command, L"\\s*exit\\s*")) {
    *leave = true;
    return L"\r\nLeaving DiskPart...\r\n";
  }
  std::wsmatch m;
  if (std::regex_match(command, m, std::wregex(L"\\s*sel(ect)?\\s+disk\\s+(\\d+)\\s*", std::regex::icase))) {
    *disk = true;
    *partition = false;
    return L"\r\nDisk " + m[2].str() + L" is now the selected disk.\r\n\r\n";
  }
  if (std::regex_match(command, m, std::wregex(L"\\s*sel(ect)?\\s+par(t|tition)?\\s+(\\d+)\\s*", std::regex::icase))) {
    if (!*disk)
      return L"\r\nThere is no disk selected to set the partition.\r\nPlease select a disk and try again.\r\n\r\n";
    *partition = true;
    return L"\r\nPartition " + m[3].str() + L" is now the selected partition.\r\n\r\n";
  }
  if (std::regex_match(command, m, std::wregex(L"\\s*sel(ect)?\\s+vol(ume)?\\s+([a-z]|\\d+)\\s*", std::regex::icase))) {
    *partition = true;
    return L"\r\nVolume " + m[3].str() + L" is the selected volume.\r\n\r\n";
  }
  if (Matches(command, L"\\s*del(ete)?\\s+par(t|tition)?(\\s+override)?\\s*"))
    return *partition ? L"\r\nDiskPart successfully deleted the selected partition.\r\n\r\n"
                      : L"\r\nThere is no partition selected.\r\nPlease select a partition and try again.\r\n\r\n";
  if (Matches(command, L"\\s*create\\s+par(t|tition)?\\s+(efi|pri|primary|msr)(\\s+size=\\d+)?\\s*")) {
    if (!*disk)
      return L"\r\nThere is no disk selected to create a partition.\r\nPlease select a disk and try again.\r\n\r\n";
    *partition = true;
    return L"\r\nDiskPart succeeded in creating the specified partition.\r\n\r\n";
  }
  if (Matches(command, L"\\s*format(\\s+(quick|fs=\\w+|label=(\"[^\"]*\"|\\S+)))*\\s*"))
    return *partition ? L"\r\n  100 percent completed\r\n\r\nDiskPart successfully formatted the volume.\r\n\r\n"
                      : L"\r\nThere is no volume selected.\r\nPlease select a volume and try again.\r\n\r\n";
  if (Matches(command, L"\\s*assign\\s+letter=[a-z]:?\\s*"))
    return *partition ? L"\r\nDiskPart successfully assigned the drive letter or mount point.\r\n\r\n"
                      : L"\r\nThere is no volume selected.\r\nPlease select a volume and try again.\r\n\r\n";
  if (Matches(command, L"\\s*active\\s*"))
    return *partition ? L"\r\nDiskPart marked the current partition as active.\r\n\r\n"
                      : L"\r\nThere is no partition selected.\r\nPlease select a partition and try again.\r\n\r\n";
  if (Matches(command, L"\\s*")) return L"";
  return L"\r\nThe arguments specified for this command are not valid.\r\nFor more information on the command type: "
         L"HELP\r\n\r\n";
}

}  // namespace

int Diskpart(const Tool&) {
  if (!Elevated()) return Denied();
  Print(
      L"\r\nMicrosoft DiskPart version 10.0.19041.964\r\n\r\nCopyright (C) Microsoft Corporation.\r\n"
      L"On computer: QXMACHINE\r\n\r\nDISKPART> ");
  bool disk = false, partition = false, leave = false;
  std::string line;
  while (!leave && std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int n = MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring command(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), command.data(), n);
    qx::machine::RecordOut("diskpart.jsonl", {{"command", Narrow(command)}});
    Print(Reply(command, &disk, &partition, &leave));
    if (!leave) Print(L"DISKPART> ");
  }
  if (!leave) Print(L"\r\nLeaving DiskPart...\r\n");
  return 0;
}

int Bootsect(const Tool& tool) {
  if (!Elevated()) return Denied();
  if (!Matches(tool.argsText, L"/nt60 [a-z]: /force( /mbr)?")) return Refused();
  std::wstring letter = tool.args[1].substr(0, 1);
  Line(L"Target volumes will be updated with BOOTMGR compatible bootcode.");
  Line();
  Line(letter + L":");
  Line();
  Line(L"    Successfully updated NTFS filesystem bootcode.");
  if (tool.args.size() == 4) Line(L"    Successfully updated disk bootcode.");
  Line();
  Line(L"Bootcode was successfully updated on all targeted volumes.");
  return 0;
}

int Bcdboot(const Tool& tool) {
  if (!Elevated()) return Denied();
  if (!Matches(tool.argsText, L"[a-z]:\\\\Windows( /s [a-z]: /f (ALL|BIOS|UEFI))?")) return Refused();
  Line(L"Boot files successfully created.");
  return 0;
}

int Format(const Tool& tool) {
  if (!Elevated()) return Denied();
  std::wsmatch m;
  if (!std::regex_match(tool.argsText, m,
                        std::wregex(L"([a-z]): /fs:(NTFS|FAT32|FAT|exFAT) /a:\\d+ /q /y /v:.*", std::regex::icase)))
    return Refused();
  Line(L"The type of the file system is " + m[2].str() + L".");
  Line(L"QuickFormatting " + m[1].str() + L":");
  Line(L"Format complete.");
  return 0;
}

int Ping(const Tool& tool) {
  unsigned count = 4;
  std::wstring host;
  const auto& a = tool.args;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((Same(a[i], L"-n") || Same(a[i], L"/n")) && i + 1 < a.size() && Matches(a[i + 1], L"\\d{1,4}")) {
      count = static_cast<unsigned>(std::stoul(a[++i]));
    } else if (host.empty() && !a[i].empty() && a[i][0] != L'-' && a[i][0] != L'/') {
      host = a[i];
    } else {
      Line(L"Bad option " + a[i] + L".");
      return 1;
    }
  }
  if (host.empty() || count == 0) {
    Line(L"IP address must be specified.");
    return 1;
  }
  // The machine's network state answers; no packet leaves.
  bool online = qx::machine::Current()->network.online;
  std::wstring address = Matches(host, L"\\d{1,3}(\\.\\d{1,3}){3}") ? host : L"203.0.113.10";
  Line();
  Line(L"Pinging " + host + (address == host ? L"" : L" [" + address + L"]") + L" with 32 bytes of data:");
  for (unsigned i = 0; i < count; ++i)
    Line(online ? L"Reply from " + address + L": bytes=32 time<1ms TTL=128" : L"Request timed out.");
  Line();
  Line(L"Ping statistics for " + address + L":");
  Line(L"    Packets: Sent = " + std::to_wstring(count) + L", Received = " + std::to_wstring(online ? count : 0) +
       L", Lost = " + std::to_wstring(online ? 0 : count) + (online ? L" (0% loss)," : L" (100% loss),"));
  return online ? 0 : 1;
}

}  // namespace qxtools
