/*
 * Every call first rejects zero sizes and sizes above QX_MAX_ARRAY_BYTES. It then uses the
 * allocator's own function pointers when one is given, and the default manager otherwise.
 */
#include "base/allocator_calls.h"

size_t QX_CheckedBytes(size_t count, size_t unit) {
  // Dividing instead of multiplying keeps the overflow check itself from overflowing.
  if (count == 0 || unit == 0 || count > QX_MAX_ARRAY_BYTES / unit) return 0;
  return count * unit;
}

void* QX_AllocatorAllocate(QX_Allocator* allocator, size_t bytes) {
  if (bytes == 0 || bytes > QX_MAX_ARRAY_BYTES) return nullptr;
  if (allocator) return allocator->Allocate(allocator, bytes);
  return QX_AllocateArray(bytes, 1, 0);
}

void* QX_AllocatorReallocate(QX_Allocator* allocator, void* block, size_t bytes) {
  if (bytes == 0 || bytes > QX_MAX_ARRAY_BYTES) return nullptr;
  if (allocator) return allocator->Reallocate(allocator, block, bytes);
  return QX_ReallocateArray(block, bytes, 1, 0);
}

void QX_AllocatorFree(QX_Allocator* allocator, void* block) {
  if (!block) return;
  if (allocator) allocator->Free(allocator, block);
  else QX_Free(block, 0);
}
