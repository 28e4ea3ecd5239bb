// The native runtime's heaps: each keeps its blocks so that destroying it frees them all.
#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "qx/fixme.h"

namespace {

struct Heap {
  std::mutex mutex;
  std::unordered_set<void*> blocks;  // mutex
};

struct Heaps {
  std::mutex mutex;
  std::unordered_set<Heap*> live;  // mutex
};

Heaps& TheHeaps() {
  static Heaps* heaps = new Heaps;
  return *heaps;
}

Heap* Known(PVOID handle) {
  Heaps& h = TheHeaps();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto* heap = static_cast<Heap*>(handle);
  return h.live.count(heap) ? heap : nullptr;
}

}  // namespace

PVOID RtlCreateHeap(ULONG Flags, PVOID HeapBase, SIZE_T ReserveSize, SIZE_T CommitSize, PVOID Lock, PVOID Parameters) {
  (void)Flags, (void)ReserveSize, (void)CommitSize;
  if (HeapBase || Lock || Parameters) qx::Fixme("RtlCreateHeap", "a base, lock or parameters are not used");
  auto* heap = new Heap;
  Heaps& h = TheHeaps();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.live.insert(heap);
  return heap;
}

PVOID RtlAllocateHeap(PVOID HeapHandle, ULONG Flags, SIZE_T Size) {
  Heap* heap = Known(HeapHandle);
  if (!heap) return nullptr;
  void* block = std::malloc(Size ? Size : 1);
  if (!block) return nullptr;
  if (Flags & HEAP_ZERO_MEMORY) std::memset(block, 0, Size);
  std::lock_guard<std::mutex> lock(heap->mutex);
  heap->blocks.insert(block);
  return block;
}

BOOLEAN RtlFreeHeap(PVOID HeapHandle, ULONG Flags, PVOID BaseAddress) {
  (void)Flags;
  Heap* heap = Known(HeapHandle);
  if (!heap || !BaseAddress) return FALSE;
  std::lock_guard<std::mutex> lock(heap->mutex);
  if (!heap->blocks.erase(BaseAddress)) return FALSE;
  std::free(BaseAddress);
  return TRUE;
}

PVOID RtlDestroyHeap(PVOID HeapHandle) {
  Heaps& h = TheHeaps();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.live.erase(static_cast<Heap*>(HeapHandle))) return HeapHandle;
  }
  auto* heap = static_cast<Heap*>(HeapHandle);
  for (void* block : heap->blocks) std::free(block);
  delete heap;
  return nullptr;
}
