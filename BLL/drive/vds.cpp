// The disk service walk: loader, service, software providers, packs, disks.
#include "drive/vds.h"

#include <objbase.h>

#include <cwctype>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/diag.h"

namespace {

constexpr DWORD kLostDiskWaitMs = 1000;

// One interface reference, released when it goes out of scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() {
    reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

bool Connect(ComRef<IVdsService>* service) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       0, nullptr);
  ComRef<IVdsServiceLoader> loader;
  HRESULT hr = CoCreateInstance(CLSID_VdsLoader, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                IID_IVdsServiceLoader, loader.outVoid());
  if (hr != S_OK) {
    DiskLogPrintf("Could not create VDS Loader Instance: %s", VdsErrorText(hr));
    return false;
  }
  hr = loader->LoadService(nullptr, service->out());
  if (hr != S_OK) {
    DiskLogPrintf("Could not load VDS Service: %s", VdsErrorText(hr));
    return false;
  }
  hr = (*service)->WaitForServiceReady();
  if (hr != S_OK) {
    DiskLogPrintf("VDS Service is not ready: %s", VdsErrorText(hr));
    return false;
  }
  return true;
}

// The next object of an enumeration, or false at its end.
bool Next(IEnumVdsObject* items, ComRef<IUnknown>* item) {
  ULONG fetched = 0;
  return items->Next(1, item->out(), &fetched) == S_OK && fetched == 1;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b))) return false;
  return *a == *b;
}

// Walks the pack's disks; the status of the last step, the matching disk's interface in *found.
HRESULT WalkDisks(IEnumVdsObject* disks, const wchar_t* wanted, IVdsAdvancedDisk** found) {
  HRESULT status = S_OK;
  for (ComRef<IUnknown> item; Next(disks, &item);) {
    ComRef<IVdsDisk> disk;
    status = item->QueryInterface(IID_IVdsDisk, disk.outVoid());
    if (status != S_OK) {
      DiskLogPrintf("Could not query VDS Disk Interface: %s", VdsErrorText(status));
      return status;
    }
    VDS_DISK_PROP prop{};
    status = disk->GetProperties(&prop);
    if (status != S_OK && status != VDS_S_PROPERTIES_INCOMPLETE) {
      DiskLogPrintf("Could not query VDS Disk Properties: %s", VdsErrorText(status));
      return status;
    }
    const bool same = prop.pwszName && SameName(prop.pwszName, wanted);
    CoTaskMemFree(prop.pwszName);
    if (!same) {
      status = S_OK;
      continue;
    }
    if (*found) (*found)->Release();
    *found = nullptr;
    status = disk->QueryInterface(IID_IVdsAdvancedDisk, reinterpret_cast<void**>(found));
    if (status != S_OK) DiskLogPrintf("Could not access the requested Disk interface: %s", VdsErrorText(status));
    return status;
  }
  return status;
}

// Walks the provider's packs; false when the walk over providers must end.
bool WalkPacks(IUnknown* item, const wchar_t* wanted, IVdsAdvancedDisk** found, HRESULT* status) {
  ComRef<IVdsProvider> provider;
  ComRef<IVdsSwProvider> sw;
  ComRef<IEnumVdsObject> packs;
  if ((*status = item->QueryInterface(IID_IVdsProvider, provider.outVoid())) != S_OK) {
    DiskLogPrintf("Could not get VDS Provider: %s", VdsErrorText(*status));
    return false;
  }
  if ((*status = provider->QueryInterface(IID_IVdsSwProvider, sw.outVoid())) != S_OK) {
    DiskLogPrintf("Could not get VDS Software Provider: %s", VdsErrorText(*status));
    return false;
  }
  if ((*status = sw->QueryPacks(packs.out())) != S_OK) {
    DiskLogPrintf("Could not get VDS Software Provider Packs: %s", VdsErrorText(*status));
    return false;
  }
  for (ComRef<IUnknown> packItem; Next(packs.get(), &packItem);) {
    ComRef<IVdsPack> pack;
    ComRef<IEnumVdsObject> disks;
    if ((*status = packItem->QueryInterface(IID_IVdsPack, pack.outVoid())) != S_OK) {
      DiskLogPrintf("Could not query VDS Software Provider Pack: %s", VdsErrorText(*status));
      return true;
    }
    if ((*status = pack->QueryDisks(disks.out())) != S_OK) {
      DiskLogPrintf("Could not query VDS disks: %s", VdsErrorText(*status));
      return true;
    }
    *status = WalkDisks(disks.get(), wanted, found);
  }
  return true;
}

}  // namespace

const char* VdsErrorText(HRESULT Code) {
  SetLastError(static_cast<DWORD>(Code));
  return GetLastErrorText();
}

bool VdsRefreshDisks(DWORD Flags, DWORD WaitMs) {
  ComRef<IVdsService> service;
  if (!Connect(&service)) return false;
  bool ok = true;
  HRESULT hr;
  if ((Flags & kVdsRefresh) && (hr = service->Refresh()) != S_OK) {
    DiskLogPrintf("VDS Refresh failed: %s", VdsErrorText(hr));
    ok = false;
  }
  if ((Flags & kVdsReenumerate) && (hr = service->Reenumerate()) != S_OK) {
    DiskLogPrintf("VDS Re-enumeration failed: %s", VdsErrorText(hr));
    ok = false;
  }
  if (WaitMs) Sleep(WaitMs);
  return ok;
}

bool VdsFindDisk(DWORD DriveIndex, IVdsAdvancedDisk** AdvancedDisk) {
  *AdvancedDisk = nullptr;
  if (!IsDriveIndex(DriveIndex)) return false;
  const std::wstring wanted = L"\\\\?\\PhysicalDrive" + std::to_wstring(DriveIndex - kDriveIndexFirst);
  ComRef<IVdsService> service;
  if (!Connect(&service)) return false;
  ComRef<IEnumVdsObject> providers;
  HRESULT status = service->QueryProviders(VDS_QUERY_SOFTWARE_PROVIDERS, providers.out());
  if (status != S_OK) {
    DiskLogPrintf("Could not query VDS Service Providers: %s", VdsErrorText(status));
    return false;
  }
  for (ComRef<IUnknown> item; Next(providers.get(), &item);)
    if (!WalkPacks(item.get(), wanted.c_str(), AdvancedDisk, &status)) break;
  return status == S_OK;
}

bool VdsDeletePartitions(DWORD DriveIndex, uint64_t Offset) {
  ComRef<IVdsAdvancedDisk> disk;
  if (!VdsFindDisk(DriveIndex, disk.out())) return false;
  if (!disk.get()) {
    DiskLogPrintf("Looks like Windows has \"lost\" our disk - Forcing a VDS rescan...");
    VdsRefreshDisks(kVdsRefresh | kVdsReenumerate, kLostDiskWaitMs);
    if (!VdsFindDisk(DriveIndex, disk.out()) || !disk.get()) {
      DiskLogPrintf("Could not locate disk - Aborting.");
      return false;
    }
  }
  VDS_PARTITION_PROP* parts = nullptr;
  LONG count = 0;
  if (disk->QueryPartitions(&parts, &count) != S_OK || count <= 0) {
    CoTaskMemFree(parts);
    DiskLogPrintf("No partition to delete on disk");
    return true;
  }
  DiskLogPrintf("Deleting partition%s:", Offset == 0 ? "s" : "");
  // Any failed deletion fails the whole request, not only the last one attempted.
  bool ok = true;
  for (LONG i = 0; i < count; ++i) {
    if (Offset != 0 && parts[i].ullOffset != Offset) continue;
    DiskLogPrintf("● Partition %d (offset: %lld, size: %s)", static_cast<int>(parts[i].ulPartitionNumber),
                  static_cast<long long>(parts[i].ullOffset), SizeToText(parts[i].ullSize).c_str());
    HRESULT hr = disk->DeletePartition(parts[i].ullOffset, TRUE, TRUE);
    if (hr != S_OK) {
      DiskLogPrintf("Could not delete partition: %s", VdsErrorText(hr));
      ok = false;
    }
  }
  CoTaskMemFree(parts);
  return ok;
}
