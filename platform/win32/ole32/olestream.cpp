// Global memory blocks and COM memory streams over them.
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "qx/handles.h"

namespace {

struct Global : qx::handles::Object {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  int locks = 0;
  bool ClosableByCloseHandle() const override { return false; }
};

class HGlobalStream final : public IStream {
 public:
  HGlobalStream(HGLOBAL h, std::shared_ptr<Global> g, bool deleteOnRelease)
      : handle_(h), global_(std::move(g)), deleteOnRelease_(deleteOnRelease) {}
  virtual ~HGlobalStream() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long n = --refs_;
    if (n == 0) {
      if (deleteOnRelease_) GlobalFree(handle_);
      delete this;
    }
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(global_->mutex);
    size_t size = global_->bytes.size();
    size_t n = pos_ >= size ? 0 : std::min<size_t>(cb, size - pos_);
    if (n) std::memcpy(pv, global_->bytes.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = ULONG(n);
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(global_->mutex);
    if (pos_ + cb > global_->bytes.size()) {
      try {
        global_->bytes.resize(pos_ + cb);
      } catch (const std::bad_alloc&) {
        if (pcbWritten) *pcbWritten = 0;
        return STG_E_MEDIUMFULL;
      }
    }
    if (cb) std::memcpy(global_->bytes.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard<std::mutex> lock(global_->mutex);
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = int64_t(pos_);
        break;
      case STREAM_SEEK_END:
        base = int64_t(global_->bytes.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = size_t(target);
    if (newPos) newPos->QuadPart = uint64_t(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::mutex> lock(global_->mutex);
    global_->bytes.resize(size_t(size.QuadPart));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(global_->mutex);
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = global_->bytes.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  HGLOBAL handle_;
  std::shared_ptr<Global> global_;
  bool deleteOnRelease_;
  size_t pos_ = 0;
  std::atomic<long> refs_{1};
};

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  auto g = std::make_shared<Global>();
  try {
    g->bytes.assign(dwBytes, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  (void)uFlags;  // blocks never move here; both kinds behave alike
  return qx::handles::Insert(g);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  auto g = qx::handles::Get<Global>(hMem);
  if (!g) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g->mutex);
  ++g->locks;
  return g->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  auto g = qx::handles::Get<Global>(hMem);
  if (!g) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g->mutex);
  if (g->locks > 0) --g->locks;
  SetLastError(NO_ERROR);
  return g->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!qx::handles::Get<Global>(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  qx::handles::Remove(hMem);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  auto g = qx::handles::Get<Global>(hMem);
  if (!g) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g->mutex);
  return g->bytes.size();
}

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (!hGlobal) hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
  auto g = qx::handles::Get<Global>(hGlobal);
  if (!g) return E_INVALIDARG;
  *ppstm = new HGlobalStream(hGlobal, g, fDeleteOnRelease != FALSE);
  return S_OK;
}
