// Device information sets over the machine's device tree.
// Implemented in setupapi.
#pragma once
#include "cfgmgr32.h"
#include "minwindef.h"
#include "winnt.h"

typedef PVOID HDEVINFO;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

// Registry properties of a device.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D
#define SPDRP_PHYSICAL_DEVICE_OBJECT_NAME 0x0000000E
#define SPDRP_CAPABILITIES 0x0000000F
#define SPDRP_ENUMERATOR_NAME 0x00000016
#define SPDRP_ADDRESS 0x0000001C
#define SPDRP_REMOVAL_POLICY 0x0000001F
#define SPDRP_MAXIMUM_PROPERTY 0x00000025

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

// Linux: a snapshot of the machine's device tree (disk nodes from disks.json, machine.json
// "devices"): setup class ClassGuid, or every class with DIGCF_ALLCLASSES; with
// DIGCF_DEVICEINTERFACE the nodes exposing interface class ClassGuid (all with DIGCF_ALLCLASSES);
// DIGCF_PRESENT keeps present nodes. Enumerator filters by enumerator name (by instance id for
// interfaces). No class without DIGCF_ALLCLASSES ERROR_INVALID_PARAMETER; INVALID_HANDLE_VALUE on
// failure. Call faults apply.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// Linux: SetupDiGetClassDevsW with an ANSI enumerator.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
// Linux: frees the snapshot; an unknown handle ERROR_INVALID_HANDLE.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Linux: the set's MemberIndex-th node; past the end ERROR_NO_MORE_ITEMS; a cbSize other than
// sizeof(SP_DEVINFO_DATA) ERROR_INVALID_USER_BUFFER.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// Linux: the MemberIndex-th interface of class InterfaceClassGuid, of one node or of the set's
// nodes in order; past the end ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// Linux: the interface's device path (CreateFileW opens its disk); a short or absent buffer
// ERROR_INSUFFICIENT_BUFFER with RequiredSize in bytes of the structure; a detail cbSize other
// than the structure's ERROR_INVALID_USER_BUFFER. Fills DeviceInfoData with the node when given.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);
// Linux: SetupDiGetDeviceInterfaceDetailW with an ANSI path.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);
// Linux: a node's property (REG_SZ, REG_MULTI_SZ or REG_DWORD); sizes count 2 bytes per wide
// character and the buffer holds wchar_t elements; a short buffer ERROR_INSUFFICIENT_BUFFER with
// RequiredSize; a property the node lacks ERROR_INVALID_DATA; an unknown one ERROR_INVALID_REG_PROPERTY.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
// Linux: SetupDiGetDeviceRegistryPropertyW with texts in the ANSI code page, sizes in bytes.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
// Linux: the node's instance id; a short buffer ERROR_INSUFFICIENT_BUFFER with RequiredSize in
// characters, terminator included.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PWSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
// Linux: SetupDiGetDeviceInstanceIdW in the ANSI code page.
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
