// The machine's firmware variables: one file per variable in efivars/, named and laid out as
// Linux's efivarfs shows them ("<Name>-<guid in lower case>": 4 attribute bytes, then the data).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "qx/description.h"

namespace qx::efivars {

// The EFI global-variable namespace, as the file names spell it.
inline constexpr const char* kGlobalGuid = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
// Non-volatile, boot-service and run-time access: the attributes of the boot variables.
inline constexpr uint32_t kNvBsRt = 7;
// Boot-service and run-time access: BootCurrent, which the firmware sets at each start.
inline constexpr uint32_t kBsRt = 6;

// Host path of a variable; empty when the name could leave the folder (empty, a separator, "."
// or "..") or the GUID is not the bare lower-case form.
std::string FilePath(const std::string& root, const std::string& name, const std::string& guid);

// Writes a variable (attributes, then data) atomically.
bool Write(const std::string& root, const std::string& name, const std::string& guid, uint32_t attributes,
           std::string_view data, std::string* error);

// A load option: attributes (active), the device-path list's length, the description in UTF-16
// with its terminator, then the device paths.
std::string LoadOption(const std::u16string& description, std::string_view devicePaths);

// On a UEFI machine without BootCurrent: BootOrder 0001, BootCurrent 0001 and Boot0001 "Windows
// Boot Manager" pointing at \EFI\Microsoft\Boot\bootmgfw.efi on disk 0's EFI system partition
// (a hard-drive node with its partition GUID). Keeps variables already there; BIOS, or a disk 0
// without an EFI system partition, gets none.
bool Seed(const std::string& root, const machine::Description& desc, std::string* error);

}  // namespace qx::efivars
