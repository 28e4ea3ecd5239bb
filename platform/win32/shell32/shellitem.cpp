// Shell items of the machine's files, folders and drive roots, with the one property the product
// reads: a volume's BitLocker protection, from the drive's description.
#include <propsys.h>
#include <shobjidl.h>
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "qx/com.h"
#include "qx/machine.h"

namespace {

// Values of the protection property: on, off (as Windows gives them; 3 and 5 also mean on).
constexpr LONG kProtectionOn = 1, kProtectionOff = 2;

// The drive letter of "X:\" or "X:", else 0.
char RootLetter(const std::wstring& path) {
  if (path.size() < 2 || path.size() > 3 || !std::iswalpha(path[0]) || path[1] != L':') return 0;
  if (path.size() == 3 && path[2] != L'\\' && path[2] != L'/') return 0;
  return static_cast<char>(std::towupper(path[0]));
}

class ShellItem final : public qx::com::Object<IShellItem2> {
 public:
  explicit ShellItem(std::wstring path) : path_(std::move(path)) {}

  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override { return None(ppv); }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) override {
    if (ppsi) *ppsi = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR* ppszName) override {
    if (!ppszName) return E_POINTER;
    *ppszName = static_cast<LPWSTR>(CoTaskMemAlloc((path_.size() + 1) * sizeof(wchar_t)));
    if (!*ppszName) return E_OUTOFMEMORY;
    std::wmemcpy(*ppszName, path_.c_str(), path_.size() + 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF* psfgaoAttribs) override {
    if (psfgaoAttribs) *psfgaoAttribs = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override { return None(ppv); }
  HRESULT STDMETHODCALLTYPE GetPropertyStoreWithCreateObject(GETPROPERTYSTOREFLAGS, IUnknown*, REFIID,
                                                             void** ppv) override {
    return None(ppv);
  }
  HRESULT STDMETHODCALLTYPE GetPropertyStoreForKeys(const PROPERTYKEY*, UINT, GETPROPERTYSTOREFLAGS, REFIID,
                                                    void** ppv) override {
    return None(ppv);
  }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) override {
    return None(ppv);
  }
  HRESULT STDMETHODCALLTYPE Update(IBindCtx*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFPROPERTYKEY key, PROPVARIANT* ppropvar) override;
  HRESULT STDMETHODCALLTYPE GetCLSID(REFPROPERTYKEY, CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileTime(REFPROPERTYKEY, FILETIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInt32(REFPROPERTYKEY key, int* pi) override;
  HRESULT STDMETHODCALLTYPE GetString(REFPROPERTYKEY, LPWSTR* ppsz) override {
    return None(reinterpret_cast<void**>(ppsz));
  }
  HRESULT STDMETHODCALLTYPE GetUInt32(REFPROPERTYKEY, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUInt64(REFPROPERTYKEY, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBool(REFPROPERTYKEY, BOOL*) override { return E_NOTIMPL; }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_IShellItem || riid == IID_IShellItem2) return static_cast<IShellItem2*>(this);
    return nullptr;
  }

 private:
  static HRESULT None(void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }

  std::wstring path_;
};

HRESULT ShellItem::GetProperty(REFPROPERTYKEY key, PROPVARIANT* ppropvar) {
  if (!ppropvar) return E_POINTER;
  PropVariantInit(ppropvar);
  char letter = RootLetter(path_);
  if (!letter || !(key == PROPERTYKEY{qx::com::kVolumeFormat, qx::com::kBitLockerProtectionId})) return S_OK;
  auto snap = qx::machine::Current();
  auto drive = snap->drives.find(letter);
  // A locked volume cannot tell its protection until it is unlocked.
  if (drive == snap->drives.end() || drive->second.locked) return S_OK;
  ppropvar->vt = VT_I4;
  ppropvar->lVal = drive->second.bitlocker ? kProtectionOn : kProtectionOff;
  return S_OK;
}

HRESULT ShellItem::GetInt32(REFPROPERTYKEY key, int* pi) {
  if (!pi) return E_POINTER;
  PROPVARIANT value;
  GetProperty(key, &value);
  if (value.vt != VT_I4) return TYPE_E_ELEMENTNOTFOUND;
  *pi = value.lVal;
  return S_OK;
}

}  // namespace

HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pszPath || !*pszPath) return E_INVALIDARG;
  if (GetFileAttributesW(pszPath) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(GetLastError());
  return qx::com::Hand(new ShellItem(pszPath), riid, ppv);
}
