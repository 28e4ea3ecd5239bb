// The layer's one handle table: every HANDLE, HWND, HKEY, HMODULE... is a key in it.
#pragma once
#include <atomic>
#include <memory>

namespace qx::handles {

// A kernel, window, registry or module object behind a handle.
class Object {
 public:
  virtual ~Object() = default;
  // False for objects that CloseHandle must refuse (keys, windows, modules).
  virtual bool ClosableByCloseHandle() const { return true; }
  // Runs when the last handle to the object is removed (pending I/O is cancelled here, on
  // the closing thread, while other references may keep the object itself alive).
  virtual void OnLastHandleClosed() {}

 private:
  friend void* Insert(std::shared_ptr<Object> object);
  friend bool InsertAt(const void* handle, std::shared_ptr<Object> object);
  friend bool Remove(const void* handle);
  std::atomic<int> handleCount_{0};
};

// A new handle for the object: a multiple of 4, never 0 or -1, never reused.
void* Insert(std::shared_ptr<Object> object);
// Puts the object in the table at a value given from elsewhere (a window's machine-wide handle);
// false when that value is taken.
bool InsertAt(const void* handle, std::shared_ptr<Object> object);
// The object behind a handle, null when the handle is unknown or closed.
std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> Get(const void* handle) {
  return std::dynamic_pointer_cast<T>(Lookup(handle));
}
// Removes the handle; false when it was not in the table.
bool Remove(const void* handle);

}  // namespace qx::handles
