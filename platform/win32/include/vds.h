// The Virtual Disk Service: its loader, service, providers, packs, disks and their partitions.
// Implemented in vds (the messages of its codes in vdsutil.dll).
#pragma once
#include "objbase.h"

#define VDS_S_PROPERTIES_INCOMPLETE ((HRESULT)0x00042715L)
#define VDS_E_NOT_SUPPORTED ((HRESULT)0x80042400L)
#define VDS_E_OBJECT_NOT_FOUND ((HRESULT)0x80042405L)
#define VDS_E_PARTITION_NOT_EMPTY ((HRESULT)0x80042408L)
#define VDS_E_OPERATION_DENIED ((HRESULT)0x8004240AL)

typedef GUID VDS_OBJECT_ID;

typedef enum _VDS_QUERY_PROVIDER_FLAG {
  VDS_QUERY_SOFTWARE_PROVIDERS = 0x1,
  VDS_QUERY_HARDWARE_PROVIDERS = 0x2,
  VDS_QUERY_VIRTUALDISK_PROVIDERS = 0x4
} VDS_QUERY_PROVIDER_FLAG;

typedef enum _VDS_PARTITION_STYLE { VDS_PST_UNKNOWN = 0, VDS_PST_MBR = 1, VDS_PST_GPT = 2 } VDS_PARTITION_STYLE;

typedef enum _VDS_DISK_STATUS {
  VDS_DS_UNKNOWN = 0,
  VDS_DS_ONLINE = 1,
  VDS_DS_NOT_READY = 2,
  VDS_DS_NO_MEDIA = 3,
  VDS_DS_FAILED = 5,
  VDS_DS_MISSING = 6,
  VDS_DS_OFFLINE = 4
} VDS_DISK_STATUS;

typedef struct _VDS_DISK_PROP {
  VDS_OBJECT_ID id;
  VDS_DISK_STATUS status;
  DWORD ReserveMode;
  DWORD health;
  DWORD dwDeviceType;
  DWORD dwMediaType;
  ULONGLONG ullSize;
  ULONG ulBytesPerSector;
  ULONG ulSectorsPerTrack;
  ULONG ulTracksPerCylinder;
  ULONG ulFlags;
  DWORD BusType;
  VDS_PARTITION_STYLE PartitionStyle;
  union {
    DWORD dwSignature;
    GUID DiskGuid;
  };
  LPWSTR pwszDiskAddress;
  LPWSTR pwszName;  // "\\?\PhysicalDriveN", from CoTaskMemAlloc
  LPWSTR pwszFriendlyName;
  LPWSTR pwszAdaptorName;
  LPWSTR pwszDevicePath;
} VDS_DISK_PROP;

typedef struct _VDS_PARTITION_INFO_MBR {
  BYTE partitionType;
  BOOLEAN bootIndicator;
  BOOLEAN recognizedPartition;
  DWORD hiddenSectors;
} VDS_PARTITION_INFO_MBR;

typedef struct _VDS_PARTITION_INFO_GPT {
  GUID partitionType;
  GUID partitionId;
  ULONGLONG attributes;
  WCHAR name[36];
} VDS_PARTITION_INFO_GPT;

typedef struct _VDS_PARTITION_PROP {
  VDS_PARTITION_STYLE PartitionStyle;
  ULONG ulFlags;
  ULONG ulPartitionNumber;
  ULONGLONG ullOffset;
  ULONGLONG ullSize;
  union {
    VDS_PARTITION_INFO_MBR Mbr;
    VDS_PARTITION_INFO_GPT Gpt;
  };
} VDS_PARTITION_PROP;

struct IVdsService;
struct IVdsPack;
struct IVdsAsync;

struct IEnumVdsObject : IUnknown {
  // S_FALSE with fewer than celt objects at the end.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, IUnknown** ppObjectArray, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumVdsObject** ppEnum) = 0;
};

struct IVdsServiceLoader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE LoadService(LPWSTR pwszMachineName, IVdsService** ppService) = 0;
};

struct IVdsService : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsServiceReady() = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForServiceReady() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(void* pServiceProp) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryProviders(DWORD masks, IEnumVdsObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryMaskedDisks(IEnumVdsObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryUnallocatedDisks(IEnumVdsObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObject(VDS_OBJECT_ID ObjectId, DWORD type, IUnknown** ppObjectUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDriveLetters(WCHAR wcFirstLetter, DWORD count,
                                                      void* pDriveLetterPropArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFileSystemTypes(void** ppFileSystemTypeProps, LONG* plNumberOfFileSystems) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reenumerate() = 0;
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
  virtual HRESULT STDMETHODCALLTYPE CleanupObsoleteMountPoints() = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* pSink, DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reboot() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlags(ULONG ulFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearFlags(ULONG ulFlags) = 0;
};

struct IVdsProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProperties(void* pProviderProp) = 0;
};

struct IVdsSwProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryPacks(IEnumVdsObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePack(IVdsPack** ppPack) = 0;
};

struct IVdsPack : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProperties(void* pPackProp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProvider(IVdsProvider** ppProvider) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVolumes(IEnumVdsObject** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDisks(IEnumVdsObject** ppEnum) = 0;
};

struct IVdsDisk : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProperties(VDS_DISK_PROP* pDiskProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPack(IVdsPack** ppPack) = 0;
};

struct IVdsAdvancedDisk : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPartitionProperties(ULONGLONG ullOffset, VDS_PARTITION_PROP* pPartitionProp) = 0;
  // The array comes from CoTaskMemAlloc; the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE QueryPartitions(VDS_PARTITION_PROP** ppPartitionPropArray,
                                                    LONG* plNumberOfPartitions) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePartition(ULONGLONG ullOffset, ULONGLONG ullSize, void* para,
                                                    IVdsAsync** ppAsync) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeletePartition(ULONGLONG ullOffset, BOOL bForce, BOOL bForceProtected) = 0;
};

inline constexpr CLSID CLSID_VdsLoader = {0x9C38ED61, 0xD565, 0x4728, {0xAE, 0xEE, 0xC8, 0x09, 0x52, 0xF0, 0xEC, 0xDE}};
inline constexpr IID IID_IVdsServiceLoader = {
    0xE0393303, 0x90D4, 0x4A97, {0xAB, 0x71, 0xE9, 0xB6, 0x71, 0xEE, 0x27, 0x29}};
inline constexpr IID IID_IVdsService = {0x0818A8EF, 0x9BA9, 0x40D8, {0xA6, 0xF9, 0xE2, 0x28, 0x33, 0xCC, 0x77, 0x1E}};
inline constexpr IID IID_IEnumVdsObject = {
    0x118610B7, 0x8D94, 0x4030, {0xB5, 0xB8, 0x50, 0x08, 0x89, 0x78, 0x8E, 0x4E}};
inline constexpr IID IID_IVdsProvider = {0x10C5E575, 0x7984, 0x4E81, {0xA5, 0x6B, 0x43, 0x1F, 0x5F, 0x92, 0xAE, 0x42}};
inline constexpr IID IID_IVdsSwProvider = {
    0x9AA58360, 0xCE33, 0x4F92, {0xB6, 0x58, 0xED, 0x24, 0xB1, 0x44, 0x25, 0xB8}};
inline constexpr IID IID_IVdsPack = {0x3B69D7F5, 0x9D94, 0x4648, {0x91, 0xCA, 0x79, 0x93, 0x9B, 0xA2, 0x63, 0xBF}};
inline constexpr IID IID_IVdsDisk = {0x07E5C822, 0xF00C, 0x47A1, {0x8F, 0xCE, 0xB2, 0x44, 0xDA, 0x56, 0xFD, 0x06}};
inline constexpr IID IID_IVdsAdvancedDisk = {
    0x6E6F6B40, 0x977C, 0x4069, {0xBD, 0xDD, 0xAC, 0x71, 0x00, 0x59, 0xF8, 0xC0}};

// Linux: CoCreateInstance of CLSID_VdsLoader (any context) makes the loader in process and loads
// vdsutil.dll from System32 once (its message table names the VDS codes for FormatMessage); a
// machine fault {"vds": "unavailable"} gives REGDB_E_CLASSNOTREG instead. The service lists one
// software provider with one pack holding a disk "\\?\PhysicalDriveN" per disk of disks.json
// ({"vds": "lost", "disk": N} hides one until Refresh or Reenumerate). DeletePartition writes the
// table without the entry through the disk layer and forgets the volume's letter, DOS device and
// holders: VDS_E_OBJECT_NOT_FOUND when no partition starts there, VDS_E_PARTITION_NOT_EMPTY for an
// extended partition with logical ones, VDS_E_OPERATION_DENIED on the system disk (a disk holding
// a folder-backed volume), a fault {"vds": "delete_error", "disk": N, "offset": O, "error": HR}
// its HRESULT. Methods not listed give E_NOTIMPL.
