// Devices through SetupAPI and the dev-node status: the present PCI and USB network adapters with
// their hardware ids, devices with driver problems, and the system disk's partition style. Every
// call opens and closes its own device list; any thread.
#pragma once
#include <windows.h>

#include <setupapi.h>

#include <cstdint>
#include <string>
#include <vector>

struct DeviceInfoRecord {
  uint32_t category = 0;  // 18 network adapter, 34 problem device
  std::wstring cls;
  std::wstring classGuid;
  std::wstring instanceId;
  std::vector<std::wstring> hardwareIds;
  std::wstring friendlyName;
  std::wstring description;
  uint32_t status = 0;
  uint32_t problem = 0;
};

struct ProblemDeviceRecord {
  std::vector<std::wstring> hardwareIds;
  std::vector<std::wstring> compatibleIds;
  uint32_t status = 0;
  uint32_t problem = 0;
};

// Present adapters of the Net class whose instance id starts "PCI" or "USB" (any case), appended;
// 0 or the error of opening the device list.
DWORD EnumNetAdapters(std::vector<DeviceInfoRecord>& adapters);
// Present devices with DN_HAS_PROBLEM or a problem code; the vector is cleared first.
DWORD EnumProblemDevices(std::vector<ProblemDeviceRecord>& devices);
// Present devices of every class with DN_HAS_PROBLEM, appended with category 34.
DWORD EnumProblemDeviceDetails(std::vector<DeviceInfoRecord>& devices);
// A multi-string property's strings; empty on any failure.
std::vector<std::wstring> GetDevicePropertyStrings(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property);
// 0 MBR, 1 GPT, 2 RAW in *style for the disk of %SystemDrive%; 0 or the failing call's error.
DWORD GetSystemDiskPartitionStyle(DWORD* style);
// The text before its second backslash, or the whole text.
std::wstring CutAfterSecondBackslash(const std::wstring& text);
