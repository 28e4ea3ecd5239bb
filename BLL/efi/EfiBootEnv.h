// Whether Windows was started by UEFI firmware and where the boot manager that started it keeps
// its store. Nothing here keeps state, logs or shows anything: a failure is false or no value.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The useful part of one UEFI load option.
struct EfiBootOption {
  uint16_t number = 0;  // from BootCurrent
  std::wstring description;
  GUID partitionGuid{};  // the loader's GPT partition, in device-path (Windows GUID) byte order
  bool partitionFound = false;
};

// One volume that carries the Windows boot manager.
struct EfiBootVolume {
  wchar_t driveLetter = 0;  // 0 without a letter
  std::wstring rootPath;    // "X:\", else the volume GUID path
  std::wstring volumePath;  // "\\?\Volume{...}\" as the enumeration gives it
  GUID partitionGuid{};
  std::wstring storePath;  // volumePath + "EFI\Microsoft\Boot\BCD"; empty without a store
  bool hasStore = false;
};

// Enables SeSystemEnvironmentPrivilege in the process token (for good, for every thread).
bool EnablePrivilege();
// Bytes read from a variable of the EFI global namespace; 0 on failure (the last error set).
DWORD ReadEfiGlobalVariable(const wchar_t* name, void* buffer, DWORD size);
bool IsUefiBoot();
std::optional<uint16_t> ReadBootCurrent();
// The load option that started the machine.
std::optional<EfiBootOption> ReadBootOption();
// The partition GUID of the first hard-drive node with a GUID signature within `length` bytes.
bool DevicePathToPartition(const BYTE* path, size_t length, GUID* partition);
// Whether "EFI\Microsoft\Boot\bootmgfw.efi" under the volume path (ending in a backslash) is a file.
bool HasBootManager(const std::wstring& volumePath);
// The full path of "EFI\Microsoft\Boot\BCD" under the volume path when it is a file.
bool FindBcdStore(const std::wstring& volumePath, std::wstring* storePath);
// The GPT volumes with the boot manager, in enumeration order.
std::vector<EfiBootVolume> ListBootManagerVolumes();
// The store of the boot manager that started the machine, else of the first one that has a store.
std::optional<std::wstring> FindEfiSystemPartition();
