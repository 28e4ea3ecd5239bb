// The disk service: one software provider, one pack, a disk per disk record, and the deletion of
// partitions through the machine's table writer.
#include <vds.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include <unistd.h>

#include "diskdevice.h"
#include "qx/com.h"
#include "qx/disks.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

namespace pt = qx::parttable;
using qx::faults::VdsRule;

// Lost disks that a Refresh or Reenumerate of this process brought back (rule ids); a new
// machine starts with none.
struct Rescans {
  std::mutex mutex;
  std::set<std::string> found;  // mutex
};

Rescans& TheRescans() {
  static Rescans* r = [] {
    auto* made = new Rescans;
    qx::machine::OnReload([made] {
      std::lock_guard<std::mutex> lock(made->mutex);
      made->found.clear();
    });
    return made;
  }();
  return *r;
}

void Rescan() {
  Rescans& r = TheRescans();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const VdsRule& rule : qx::faults::VdsRules())
    if (rule.kind == VdsRule::Kind::Lost) r.found.insert(rule.id);
}

bool Lost(uint32_t disk) {
  Rescans& r = TheRescans();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const VdsRule& rule : qx::faults::VdsRules())
    if (rule.kind == VdsRule::Kind::Lost && rule.disk == disk && !r.found.count(rule.id)) return true;
  return false;
}

// The first rule of that kind (on that disk and offset) that may fire once more.
std::optional<HRESULT> Fires(VdsRule::Kind kind, uint32_t disk = 0, uint64_t offset = 0) {
  for (const VdsRule& rule : qx::faults::VdsRules()) {
    if (rule.kind != kind) continue;
    if (kind == VdsRule::Kind::DeleteError && (rule.disk != disk || rule.offset != offset)) continue;
    if (qx::devices::Consume(rule.id, rule.times))
      return kind == VdsRule::Kind::Unavailable ? REGDB_E_CLASSNOTREG : static_cast<HRESULT>(rule.error);
  }
  return std::nullopt;
}

qx::disks::State Disks() {
  qx::disks::State s;
  std::string error;
  if (!qx::disks::Load(qx::machine::Root(), &s, &error)) s = {};
  return s;
}

LPWSTR TaskText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

class Enum final : public qx::com::Object<IEnumVdsObject> {
 public:
  explicit Enum(std::vector<IUnknown*> items) : items_(std::move(items)) {}
  ~Enum() override {
    for (IUnknown* i : items_) i->Release();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, IUnknown** ppObjectArray, ULONG* pcFetched) override {
    if (!ppObjectArray) return E_POINTER;
    ULONG n = 0;
    for (; n < celt && at_ < items_.size(); ++n, ++at_) {
      ppObjectArray[n] = items_[at_];
      ppObjectArray[n]->AddRef();
    }
    if (pcFetched) *pcFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    at_ = std::min(items_.size(), at_ + celt);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVdsObject**) override { return E_NOTIMPL; }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IEnumVdsObject ? static_cast<IEnumVdsObject*>(this) : nullptr; }

 private:
  std::vector<IUnknown*> items_;  // one reference each
  size_t at_ = 0;
};

HRESULT HandEnum(std::vector<IUnknown*> items, IEnumVdsObject** out) {
  if (!out) return E_POINTER;
  *out = new Enum(std::move(items));
  return S_OK;
}

// The partitions as the service lists them: by offset, extended containers after their logicals.
std::vector<const pt::Entry*> Listed(const pt::Layout& l) {
  std::vector<const pt::Entry*> out;
  for (const pt::Entry& e : l.entries)
    if (e.Used()) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), [](const pt::Entry* a, const pt::Entry* b) {
    return a->Container() != b->Container() ? !a->Container() : a->start < b->start;
  });
  return out;
}

// The table without the entry at the offset; 0 or the HRESULT.
HRESULT Without(pt::Layout* l, uint64_t offset) {
  auto it = std::find_if(l->entries.begin(), l->entries.end(),
                         [&](const pt::Entry& e) { return e.Used() && e.start == offset; });
  if (it == l->entries.end()) return VDS_E_OBJECT_NOT_FOUND;
  if (l->style == pt::Style::Gpt) {
    l->entries.erase(it);
    return 0;
  }
  const bool logicals = std::any_of(l->entries.begin() + std::min<size_t>(4, l->entries.size()), l->entries.end(),
                                    [](const pt::Entry& e) { return e.Used() && !e.Container(); });
  if (it->Container() && it - l->entries.begin() < 4) {
    if (logicals) return VDS_E_PARTITION_NOT_EMPTY;
    l->entries.resize(4);
  }
  *it = pt::Entry{};
  return 0;
}

// Letters, DOS devices and holders of the disk's volumes that are gone.
void ForgetGone(qx::disks::State& s, uint32_t disk, const std::vector<qx::disks::Volume>& before) {
  const qx::disks::Disk* d = s.Find(disk);
  for (const qx::disks::Volume& v : before) {
    if (!d || std::any_of(d->volumes.begin(), d->volumes.end(), [&](const auto& x) { return x.guid == v.guid; }))
      continue;
    for (auto it = s.mounts.begin(); it != s.mounts.end();)
      it = qx::disks::SameGuid(it->second, v.guid) ? s.mounts.erase(it) : std::next(it);
    const std::string names[] = {
        "\\Device\\HarddiskVolume" + std::to_string(v.device),
        "\\Device\\Harddisk" + std::to_string(disk) + "\\Partition" + std::to_string(v.partition)};
    for (auto it = s.dosDevices.begin(); it != s.dosDevices.end();)
      it = std::find(std::begin(names), std::end(names), it->second) != std::end(names) ? s.dosDevices.erase(it)
                                                                                        : std::next(it);
    auto& holders = s.Find(disk)->holders;
    holders.erase(std::remove_if(holders.begin(), holders.end(),
                                 [&](const auto& h) { return qx::disks::SameGuid(h.volume, v.guid); }),
                  holders.end());
  }
}

HRESULT DeleteAt(uint32_t number, uint64_t offset) {
  const std::string root = qx::machine::Root();
  qx::disks::State s = Disks();
  const qx::disks::Disk* d = s.Find(number);
  if (!d) return VDS_E_OBJECT_NOT_FOUND;
  // The system disk's volumes are the machine's drive folders: Windows refuses its boot volume too.
  if (std::any_of(d->volumes.begin(), d->volumes.end(), [](const auto& v) { return !v.folder.empty(); }))
    return VDS_E_OPERATION_DENIED;
  if (auto e = Fires(VdsRule::Kind::DeleteError, number, offset)) return *e;
  const int fd = qx::disks::OpenImage(root, *d, true);
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const pt::Disk image{fd, d->size, d->sectorSize};
  pt::Layout l = pt::Read(image);
  HRESULT hr = Without(&l, offset);
  if (!hr)
    if (uint32_t e = pt::Write(image, l)) hr = HRESULT_FROM_WIN32(e);
  ::close(fd);
  if (hr) return hr;
  const auto before = d->volumes;
  std::string error;
  if (!qx::disks::Rescan(root, number, &error)) return HRESULT_FROM_WIN32(ERROR_IO_DEVICE);
  qx::disks::Update(
      root,
      [&](qx::disks::State& now, std::string*) {
        ForgetGone(now, number, before);
        return true;
      },
      &error);
  return S_OK;
}

class Disk final : public qx::com::Object<IVdsDisk, IVdsAdvancedDisk> {
 public:
  explicit Disk(uint32_t number) : number_(number) {}
  HRESULT STDMETHODCALLTYPE GetProperties(VDS_DISK_PROP* p) override {
    if (!p) return E_POINTER;
    qx::disks::State s = Disks();
    const qx::disks::Disk* d = s.Find(number_);
    if (!d) return VDS_E_OBJECT_NOT_FOUND;
    *p = VDS_DISK_PROP{};
    p->status = d->media ? VDS_DS_ONLINE : VDS_DS_NO_MEDIA;
    p->ullSize = d->size;
    p->ulBytesPerSector = d->sectorSize;
    p->ulSectorsPerTrack = d->sectorsPerTrack;
    p->ulTracksPerCylinder = d->heads;
    p->BusType = qx::disks::BusType(d->bus);
    p->pwszName = TaskText(L"\\\\?\\PhysicalDrive" + std::to_wstring(number_));
    return p->pwszName ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetPack(IVdsPack**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPartitionProperties(ULONGLONG, VDS_PARTITION_PROP*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPartitions(VDS_PARTITION_PROP** array, LONG* count) override {
    if (!array || !count) return E_POINTER;
    *array = nullptr;
    *count = 0;
    pt::Layout l;
    if (HRESULT hr = Layout(&l)) return hr;
    const auto listed = Listed(l);
    if (listed.empty()) return S_OK;
    auto* out = static_cast<VDS_PARTITION_PROP*>(CoTaskMemAlloc(listed.size() * sizeof(VDS_PARTITION_PROP)));
    if (!out) return E_OUTOFMEMORY;
    for (size_t i = 0; i < listed.size(); ++i) out[i] = Prop(l, *listed[i]);
    *array = out;
    *count = static_cast<LONG>(listed.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePartition(ULONGLONG, ULONGLONG, void*, IVdsAsync**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeletePartition(ULONGLONG offset, BOOL, BOOL) override { return DeleteAt(number_, offset); }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_IVdsDisk) return static_cast<IVdsDisk*>(this);
    if (riid == IID_IVdsAdvancedDisk) return static_cast<IVdsAdvancedDisk*>(this);
    return nullptr;
  }

 private:
  HRESULT Layout(pt::Layout* l) const {
    qx::disks::State s = Disks();
    const qx::disks::Disk* d = s.Find(number_);
    if (!d) return VDS_E_OBJECT_NOT_FOUND;
    const int fd = qx::disks::OpenImage(qx::machine::Root(), *d, false);
    if (fd < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *l = pt::Read({fd, d->size, d->sectorSize});
    ::close(fd);
    return S_OK;
  }
  static VDS_PARTITION_PROP Prop(const pt::Layout& l, const pt::Entry& e) {
    VDS_PARTITION_PROP p{};
    p.PartitionStyle = l.style == pt::Style::Gpt ? VDS_PST_GPT : VDS_PST_MBR;
    p.ulPartitionNumber = e.number;
    p.ullOffset = e.start;
    p.ullSize = e.length;
    if (l.style == pt::Style::Gpt) {
      std::memcpy(&p.Gpt.partitionType, e.typeGuid.data(), 16);
      std::memcpy(&p.Gpt.partitionId, e.id.data(), 16);
      p.Gpt.attributes = e.attributes;
      std::copy(e.name.begin(), e.name.begin() + std::min<size_t>(e.name.size(), 35), p.Gpt.name);
    } else {
      p.Mbr.partitionType = e.type;
      p.Mbr.bootIndicator = e.boot;
      p.Mbr.recognizedPartition = pt::IsVolume(l, e);
      p.Mbr.hiddenSectors = e.hidden;
    }
    return p;
  }
  uint32_t number_;
};

class Pack final : public qx::com::Object<IVdsPack> {
 public:
  HRESULT STDMETHODCALLTYPE GetProperties(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProvider(IVdsProvider**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryVolumes(IEnumVdsObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDisks(IEnumVdsObject** out) override {
    std::vector<IUnknown*> disks;
    for (const auto& d : Disks().disks)
      if (!Lost(d.number)) disks.push_back(static_cast<IVdsDisk*>(new Disk(d.number)));
    return HandEnum(std::move(disks), out);
  }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IVdsPack ? static_cast<IVdsPack*>(this) : nullptr; }
};

class Provider final : public qx::com::Object<IVdsProvider, IVdsSwProvider> {
 public:
  HRESULT STDMETHODCALLTYPE GetProperties(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPacks(IEnumVdsObject** out) override {
    return HandEnum({static_cast<IVdsPack*>(new Pack)}, out);
  }
  HRESULT STDMETHODCALLTYPE CreatePack(IVdsPack**) override { return E_NOTIMPL; }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_IVdsProvider) return static_cast<IVdsProvider*>(this);
    if (riid == IID_IVdsSwProvider) return static_cast<IVdsSwProvider*>(this);
    return nullptr;
  }
};

class Service final : public qx::com::Object<IVdsService> {
 public:
  HRESULT STDMETHODCALLTYPE IsServiceReady() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE WaitForServiceReady() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperties(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryProviders(DWORD masks, IEnumVdsObject** out) override {
    std::vector<IUnknown*> providers;
    if (masks & VDS_QUERY_SOFTWARE_PROVIDERS) providers.push_back(static_cast<IVdsProvider*>(new Provider));
    return HandEnum(std::move(providers), out);
  }
  HRESULT STDMETHODCALLTYPE QueryMaskedDisks(IEnumVdsObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryUnallocatedDisks(IEnumVdsObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObject(VDS_OBJECT_ID, DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDriveLetters(WCHAR, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryFileSystemTypes(void**, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reenumerate() override {
    Rescan();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Refresh() override {
    Rescan();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CleanupObsoleteMountPoints() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reboot() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFlags(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearFlags(ULONG) override { return E_NOTIMPL; }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IVdsService ? static_cast<IVdsService*>(this) : nullptr; }
};

class Loader final : public qx::com::Object<IVdsServiceLoader> {
 public:
  HRESULT STDMETHODCALLTYPE LoadService(LPWSTR machine, IVdsService** out) override {
    if (!out) return E_POINTER;
    if (machine && *machine) return HRESULT_FROM_WIN32(ERROR_BAD_NETPATH);
    *out = new Service;
    return S_OK;
  }

 protected:
  void* Find(REFIID riid) override {
    return riid == IID_IVdsServiceLoader ? static_cast<IVdsServiceLoader*>(this) : nullptr;
  }
};

// The service's messages live in vdsutil.dll: loaded with the first loader, as the service does,
// and let go with the machine, whose description may lack it.
void LoadMessages() {
  static std::mutex* mutex = new std::mutex;
  static HMODULE held = nullptr;  // *mutex
  static const bool registered = [] {
    qx::machine::OnReload([] {
      std::lock_guard<std::mutex> lock(*mutex);
      if (held) FreeLibrary(held);
      held = nullptr;
    });
    return true;
  }();
  (void)registered;
  std::lock_guard<std::mutex> lock(*mutex);
  if (!held) held = LoadLibraryExW(L"vdsutil.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

const bool kRegistered = qx::com::AddClass(CLSID_VdsLoader, [](REFIID riid, void** ppv) -> HRESULT {
  if (auto e = Fires(VdsRule::Kind::Unavailable)) return *e;
  LoadMessages();
  return qx::com::Hand(new Loader, riid, ppv);
});

}  // namespace
