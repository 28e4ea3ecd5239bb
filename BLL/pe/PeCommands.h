// Commands for deploying Windows by hand inside the PE (system drive X:): a shell or DISM line,
// restart, repartition, format, boot files, the unattend answer file. Each blocks until its
// tools have ended. A command line longer than its buffer starts nothing:
// ERROR_FILENAME_EXCED_RANGE. A tool that cannot start: the start's last error, never 0.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pe/ApplyTools.h"

namespace command_interaction {
class CommandChannel;
}

// "X:\Windows\System32\cmd.exe /c TEXT": its exit code.
DWORD PeRunCmd(const char* command);
DWORD PeRunCmd(const wchar_t* command);
// "X:\Windows\System32\dism.exe ARGS": its exit code, and in *output what it printed (empty when
// it did not start).
DWORD PeRunDism(const char* arguments, std::string* output);
DWORD PeRunDism(const wchar_t* arguments, std::string* output);
// "wpeutil reboot": its exit code.
DWORD PeReboot();
// "format.com L: /fs:FS /a:UNIT /q /y /v:LABEL": its exit code.
DWORD PeFormatVolume(char letter, const wchar_t* fileSystem, uint32_t unitSize, const wchar_t* label);

// diskpart deletes the partition of the disk and makes a 260 MB EFI partition (FAT32 "ESP") and
// a primary one over the rest (NTFS "Windows") with the letter. diskpart's exit code; -1 when it
// cannot start. Each answer is waited for at most 60 clock seconds; the dialogue stops when
// diskpart has ended.
int PePartitionDisk(int disk, int partition, char letter);

// Firmware kinds of PeWriteBootFiles.
constexpr int kPeBootBios = 0;  // BIOS with an MBR disk
constexpr int kPeBootUefi = 1;

// bootsect on the system volume (with the MBR on BIOS, which also makes the volume active), then
// bcdboot from each Windows of the letters and the system letter onto each of them. Every step
// runs; the first failure's code (a start error or a non-zero exit), else 0.
// ERROR_INVALID_PARAMETER for another kind.
DWORD PeWriteBootFiles(int kind, char systemLetter, std::vector<char> letters);
// The dialogue with a started diskpart that makes the letter's volume active; true when diskpart
// answered every line. The caller closes the channel.
bool PeSetActiveVolume(command_interaction::CommandChannel* diskpart, char letter);

// Unattend option bits.
constexpr uint32_t kUnattendSpecialize = 0x04;     // bypass the network requirement, show "This PC"
constexpr uint32_t kUnattendOobe = 0x08;           // Shell-Setup with its OOBE block
constexpr uint32_t kUnattendInternational = 0x20;  // Chinese locale and language
constexpr uint32_t kUnattendLogon = 0x40;          // Shell-Setup without OOBE block
constexpr uint32_t kUnattendNoEncryption = 0x80;   // no device encryption
// Writes the answer file for the architecture (1 x86, 2 amd64, 3 arm, 4 arm64) and bits into the
// temporary folder: its UTF-8 path, empty when none (ERROR_INVALID_PARAMETER for an index outside
// 1-4 or no bits; else the failed call's error, and no file is left).
std::string BuildUnattendFile(int architecture, uint32_t bits);
// The answer file copied to "L:\Windows\Panther\unattend.xml", never over one: 0, else the last
// Windows error.
DWORD PeWriteUnattend(char letter, int architecture, uint32_t bits);
