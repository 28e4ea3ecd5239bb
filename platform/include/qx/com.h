// The layer's COM objects: one class table for every module, reference counting, and the count
// of live objects that tests read.
#pragma once
#include <objbase.h>

#include <atomic>

namespace qx::com {

// Makes the object for riid (S_OK with one reference) or gives the failure.
using Factory = HRESULT (*)(REFIID riid, void** ppv);

// Enters a class into the table (a module's own classes, at load); true, for static registration.
bool AddClass(const CLSID& clsid, Factory factory);
// Objects made and not yet released to zero, in this process.
long LiveObjects();
// Counted by Object; objects not built on it count themselves.
void ObjectMade();
void ObjectGone();

// The key the layer's shell items answer for "System.Volume.BitLockerProtection".
inline constexpr GUID kVolumeFormat = {0x9A0A3D2B, 0x51C0, 0x4B6E, {0x9C, 0x54, 0x51, 0x58, 0x4D, 0x41, 0x43, 0x48}};
inline constexpr DWORD kBitLockerProtectionId = 2;

// Reference counting and QueryInterface for a class of the listed interfaces; Find gives the
// interface pointer for an IID (IUnknown included) or null.
template <class Primary, class... Others>
class Object : public Primary, public Others... {
 public:
  Object() { ObjectMade(); }
  virtual ~Object() { ObjectGone(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<Primary*>(this) : Find(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual void* Find(REFIID riid) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// The object's interface for riid, the creation's own reference dropped: what a factory returns.
template <class T>
HRESULT Hand(T* object, REFIID riid, void** ppv) {
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace qx::com
