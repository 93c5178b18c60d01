#ifndef BASE_ALLOCATOR_CALLS_H_
#define BASE_ALLOCATOR_CALLS_H_

#include <cstddef>
#include <new>
#include <utility>

#include "base/memory_manager.h"

// Routes a container's or stream's request to its own allocator when it has one, else to the
// default manager. Every request above 0x7FFFFFFF bytes fails, whichever route it takes.
void* QX_AllocatorAllocate(QX_Allocator* allocator, size_t bytes);
void* QX_AllocatorReallocate(QX_Allocator* allocator, void* block, size_t bytes);
void QX_AllocatorFree(QX_Allocator* allocator, void* block);

// count * unit as a byte count, or 0 when either is 0 or the product passes 0x7FFFFFFF.
size_t QX_CheckedBytes(size_t count, size_t unit);

// An engine object made in its owner's allocator, or by the default manager when that is null; null
// when the memory is not available. QX_DeleteObject with the same allocator destroys it.
template <typename T, typename... Args>
T* QX_NewObject(QX_Allocator* allocator, Args&&... args) {
  if (!allocator) return new T(std::forward<Args>(args)...);
  void* place = QX_AllocatorAllocate(allocator, sizeof(T));
  return place ? new (place) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void QX_DeleteObject(QX_Allocator* allocator, T* object) {
  if (allocator) {
    object->~T();
    QX_AllocatorFree(allocator, object);
  } else {
    delete object;
  }
}

#endif  // BASE_ALLOCATOR_CALLS_H_
