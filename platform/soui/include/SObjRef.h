// Reference-counted toolkit objects and their smart pointer.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>

namespace SOUI {

struct IObjRef {
  virtual ~IObjRef() = default;
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // Called when the count reaches 0; deletes the object.
  virtual void OnFinalRelease() = 0;
};

// Implements the count of an interface T (derived from IObjRef).
template <class T>
class TObjRefImpl : public T {
 public:
  long AddRef() override { return ++refs_; }
  long Release() override {
    long n = --refs_;
    if (n == 0) this->OnFinalRelease();
    return n;
  }
  void OnFinalRelease() override { delete this; }

 private:
  std::atomic<long> refs_{1};
};

// Holds one reference; operator& releases the held object and hands out the slot for an out
// parameter, as toolkit code expects.
template <class T>
class CAutoRefPtr {
 public:
  CAutoRefPtr() = default;
  CAutoRefPtr(T* p) : p_(p) {  // NOLINT: implicit like the toolkit's
    if (p_) p_->AddRef();
  }
  CAutoRefPtr(const CAutoRefPtr& o) : CAutoRefPtr(o.p_) {}
  CAutoRefPtr(CAutoRefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~CAutoRefPtr() {
    if (p_) p_->Release();
  }
  CAutoRefPtr& operator=(T* p) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
    return *this;
  }
  CAutoRefPtr& operator=(const CAutoRefPtr& o) { return *this = o.p_; }
  CAutoRefPtr& operator=(CAutoRefPtr&& o) noexcept {
    if (this != std::addressof(o)) {
      if (p_) p_->Release();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  T** operator&() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }
  T* Get() const { return p_; }
  // Takes over a reference without adding one.
  void Attach(T* p) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace SOUI
