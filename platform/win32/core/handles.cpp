#include "qx/handles.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "qx/sync.h"

namespace qx::handles {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  uintptr_t next = 0x1000;
};

Table& TheTable() {
  static Table* table = [] {
    auto* t = new Table;  // outlives static destructors that still close handles
    sync::RegisterKernelLock(t->mutex);
    return t;
  }();
  return *table;
}

}  // namespace

void* Insert(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  uintptr_t value = t.next;
  t.next += 4;
  object->handleCount_.fetch_add(1);
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<void*>(value);
}

bool InsertAt(const void* handle, std::shared_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.objects.emplace(reinterpret_cast<uintptr_t>(handle), object).second) return false;
  object->handleCount_.fetch_add(1);
  return true;
}

std::shared_ptr<Object> Lookup(const void* handle) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(const void* handle) {
  std::shared_ptr<Object> dropped;  // destroyed outside the lock
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
  }
  if (dropped->handleCount_.fetch_sub(1) == 1) dropped->OnLastHandleClosed();
  return true;
}

}  // namespace qx::handles

BOOL CloseHandle(HANDLE hObject) {
  auto object = qx::handles::Lookup(hObject);
  if (!object || !object->ClosableByCloseHandle() || !qx::handles::Remove(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
