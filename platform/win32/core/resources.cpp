// Resources of the program: the bundle tools/resgen links into it (qx_resource_bundle).
#include "qx/resources.h"

#include <windows.h>

#include <cwctype>

#include "qx/utf8.h"
#include "textout.h"

using qx::text::Fail;

// Count, then (type, name, data, size) per entry; absent from programs without resources.
extern "C" __attribute__((weak)) const uint64_t qx_resource_bundle[];

namespace qx::resources {

namespace {

bool SameFolded(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

}  // namespace

const std::vector<Resource>& All() {
  static const std::vector<Resource> all = [] {
    std::vector<Resource> v;
    if (!qx_resource_bundle) return v;
    uint64_t n = qx_resource_bundle[0];
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t* e = qx_resource_bundle + 1 + 4 * i;
      v.push_back(Resource{qx::utf8::Decode(reinterpret_cast<const char*>(e[0])),
                           qx::utf8::Decode(reinterpret_cast<const char*>(e[1])),
                           reinterpret_cast<const uint8_t*>(e[2]), static_cast<size_t>(e[3])});
    }
    return v;
  }();
  return all;
}

const Resource* Find(std::wstring_view type, std::wstring_view name) {
  for (const Resource& r : All())
    if (SameFolded(r.type, type) && SameFolded(r.name, name)) return &r;
  return nullptr;
}

std::wstring NameOf(LPCWSTR nameOrId) {
  if (IS_INTRESOURCE(nameOrId)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(nameOrId));
  return nameOrId;
}

}  // namespace qx::resources

namespace {

bool IsProgram(HMODULE h) { return !h || h == GetModuleHandleW(nullptr); }

}  // namespace

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpName || !lpType) return Fail(ERROR_INVALID_PARAMETER, static_cast<HRSRC>(nullptr));
  if (!IsProgram(hModule)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, static_cast<HRSRC>(nullptr));
  std::wstring type = qx::resources::NameOf(lpType), name = qx::resources::NameOf(lpName);
  const qx::resources::Resource* r = qx::resources::Find(type, name);
  if (r) {
    SetLastError(0);
    return reinterpret_cast<HRSRC>(const_cast<qx::resources::Resource*>(r));
  }
  bool typeKnown = false;
  for (const auto& each : qx::resources::All()) typeKnown = typeKnown || qx::resources::Find(type, each.name);
  return Fail(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND, static_cast<HRSRC>(nullptr));
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (!hResInfo || !IsProgram(hModule)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, static_cast<HGLOBAL>(nullptr));
  auto* r = reinterpret_cast<const qx::resources::Resource*>(hResInfo);
  return const_cast<uint8_t*>(r->data);
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (!hResInfo || !IsProgram(hModule)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, 0u);
  return static_cast<DWORD>(reinterpret_cast<const qx::resources::Resource*>(hResInfo)->size);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }
