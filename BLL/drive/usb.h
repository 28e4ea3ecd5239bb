// The drives a boot stick can be made on: USB mass-storage and UAS drives, card readers with
// media, other removable disks and attached virtual disks, as the USB maker lists them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct UsbDeviceInfo {
  std::string InstanceId;   // "<N/A>" when it cannot be read
  std::string Name;         // UTF-8 friendly name; a UAS "... SCSI Disk Device" becomes "... UAS Device"
  std::string DisplayName;  // "E:F: | 8.00GB | name", at most 127 bytes
  std::string Label;        // "NO_LABEL" when there is none
  std::string HubPath;      // empty when the port query failed
  int32_t DriveIndex = 0;
  uint32_t Port = 0;  // with the hub path only
  uint64_t Size = 0;
  std::vector<char> DriveLetters;
};
using UsbDeviceList = std::vector<UsbDeviceInfo>;

// What one disk device turns out to be while it is examined.
struct UsbDeviceProps {
  uint32_t Vid = 0, Pid = 0;
  uint32_t Speed = 0;       // 0 unknown, 1 USB 1.0 ... 5 USB 3.1
  uint32_t LowerSpeed = 0;  // 1: a USB 3.0 device, 2: a USB 3.1 device, running slower
  uint32_t Port = 0;
  bool IsUsb = false, IsScsi = false, IsCard = false, IsUas = false, IsVhd = false, IsRemovable = false;
};

constexpr size_t kMaxUsbDevices = 64;

// Appends the drives found (at most 64); false only when the disk interfaces cannot be listed.
bool EnumUsbDevices(UsbDeviceList* List);
// Port, ids and speeds of the device from its hub; true when the hub reported a vendor or product id.
bool GetUsbPortDetails(const char* HubPath, const char* DeviceId, UsbDeviceProps* Props);
// Removal policies 2 (orderly) and 3 (surprise).
bool IsRemovalPolicyRemovable(DWORD Policy);
bool IsVirtualDiskHardwareId(const char* HardwareId);
void ToUpperInPlace(std::string* Text);
// The first character of the Windows folder, 0 when it cannot be read.
char GetWindowsDriveLetter();
