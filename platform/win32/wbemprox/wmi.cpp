// The WMI locator, services, result enumerator and row objects of the layer's class table.
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "qx/com.h"
#include "qx/faults.h"
#include "wbem.h"

namespace {

using qx::wbem::Row;
using qx::wbem::SameText;
using qx::wbem::Value;

std::optional<HRESULT> Fault(const char* call) {
  if (auto code = qx::faults::Hit(call)) return static_cast<HRESULT>(*code);
  return std::nullopt;
}

// The VARIANT a value stands for; the caller owns what it holds.
HRESULT ToVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  if (v.vt & VT_ARRAY) {
    VARTYPE element = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
    SAFEARRAY* array = SafeArrayCreateVector(element, 0, static_cast<ULONG>(v.numbers.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(v.numbers.size()); ++i) {
      int32_t wide = v.numbers[static_cast<size_t>(i)];
      int16_t narrow = static_cast<int16_t>(wide);
      SafeArrayPutElement(array, &i, element == VT_I2 ? static_cast<void*>(&narrow) : static_cast<void*>(&wide));
    }
    out->parray = array;
  } else if (v.vt == VT_BSTR) {
    out->bstrVal = SysAllocStringLen(v.text.c_str(), static_cast<UINT>(v.text.size()));
  } else if (v.vt == VT_UI8) {
    out->ullVal = static_cast<ULONGLONG>(v.number);
  } else if (v.vt == VT_I2 || v.vt == VT_UI2) {
    out->uiVal = static_cast<USHORT>(v.number);
  } else {
    out->lVal = static_cast<LONG>(v.number);
  }
  out->vt = v.vt;
  return S_OK;
}

class ClassObject final : public qx::com::Object<IWbemClassObject> {
 public:
  explicit ClassObject(Row row) : row_(std::move(row)) {}

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override {
    if (!wszName) return WBEM_E_INVALID_PARAMETER;
    if (auto code = Fault("Get")) return *code;
    for (const auto& p : row_) {
      if (!SameText(p.name, wszName)) continue;
      if (pType) *pType = 0;
      if (plFlavor) *plFlavor = 0;
      return pVal ? ToVariant(p.value, pVal) : S_OK;
    }
    return WBEM_E_NOT_FOUND;
  }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IWbemClassObject ? this : nullptr; }

 private:
  const Row row_;
};

class Enumerator final : public qx::com::Object<IEnumWbemClassObject> {
 public:
  explicit Enumerator(std::vector<Row> rows) : rows_(std::move(rows)) {}

  HRESULT STDMETHODCALLTYPE Reset() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) override {
    if (!apObjects || !puReturned) return WBEM_E_INVALID_PARAMETER;
    *puReturned = 0;
    if (auto code = Fault("Next")) return *code;
    std::lock_guard<std::mutex> lock(mutex_);
    while (*puReturned < uCount && next_ < rows_.size()) apObjects[(*puReturned)++] = new ClassObject(rows_[next_++]);
    return *puReturned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG nCount) override {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t left = rows_.size() - next_;
    next_ += std::min<size_t>(left, nCount);
    return left >= nCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IEnumWbemClassObject ? this : nullptr; }

 private:
  const std::vector<Row> rows_;
  std::mutex mutex_;
  size_t next_ = 0;  // mutex_
};

// Whether the row meets the condition: "=" compares numbers, or texts without case; LIKE matches
// a text.
bool Meets(const Row& row, const qx::wbem::Query& q) {
  if (q.whereProperty.empty()) return true;
  for (const auto& p : row) {
    if (!SameText(p.name, q.whereProperty)) continue;
    const Value& v = p.value;
    bool text = v.vt == VT_BSTR;
    if (q.like) return text && qx::wbem::Like(v.text, q.literal.text);
    if (q.literal.vt == VT_BSTR) return text && SameText(v.text, q.literal.text);
    return text ? v.text == std::to_wstring(q.literal.number) : (v.vt != VT_NULL && v.number == q.literal.number);
  }
  return false;
}

// The row with only the asked properties.
Row Selected(const Row& row, const std::vector<std::wstring>& properties) {
  if (properties.empty()) return row;
  Row out;
  for (const auto& p : row)
    for (const auto& name : properties)
      if (SameText(p.name, name)) out.push_back(p);
  return out;
}

class Services final : public qx::com::Object<IWbemServices> {
 public:
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG, IWbemContext*,
                                      IEnumWbemClassObject** ppEnum) override {
    if (!ppEnum || !strQuery || !strQueryLanguage) return WBEM_E_INVALID_PARAMETER;
    *ppEnum = nullptr;
    if (auto code = Fault("ExecQuery")) return *code;
    if (!SameText(strQueryLanguage, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
    auto query = qx::wbem::ParseWql(strQuery);
    if (!query) return WBEM_E_INVALID_QUERY;
    auto rows = qx::wbem::ClassRows(query->className);
    if (!rows) return WBEM_E_INVALID_CLASS;
    std::vector<Row> kept;
    for (const Row& row : *rows)
      if (Meets(row, *query)) kept.push_back(Selected(row, query->properties));
    *ppEnum = new Enumerator(std::move(kept));
    return WBEM_S_NO_ERROR;
  }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IWbemServices ? this : nullptr; }
};

// "ROOT\CIMV2", optionally after the local machine's "\\.\".
bool IsCimv2(const std::wstring& resource) {
  std::wstring name = resource.rfind(L"\\\\.\\", 0) == 0 ? resource.substr(4) : resource;
  return SameText(name, L"ROOT\\CIMV2");
}

class Locator final : public qx::com::Object<IWbemLocator> {
 public:
  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR, const BSTR, const BSTR, LONG,
                                          const BSTR, IWbemContext*, IWbemServices** ppNamespace) override {
    if (!ppNamespace) return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    if (auto code = Fault("ConnectServer")) return *code;
    if (!strNetworkResource || !IsCimv2(strNetworkResource)) return WBEM_E_INVALID_NAMESPACE;
    *ppNamespace = new Services;
    return WBEM_S_NO_ERROR;
  }

 protected:
  void* Find(REFIID riid) override { return riid == IID_IWbemLocator ? this : nullptr; }
};

const bool kRegistered = qx::com::AddClass(
    CLSID_WbemLocator, [](REFIID riid, void** ppv) -> HRESULT { return qx::com::Hand(new Locator, riid, ppv); });

}  // namespace
