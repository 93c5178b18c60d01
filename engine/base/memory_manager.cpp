/*
 * Routes every allocation through a manager that calls a table of runtime heap functions, lets
 * optional hooks see each result, and calls the out-of-memory handler when a request fails unless
 * it carries QX_ALLOC_QUIET. The default manager embeds a five-function QX_Allocator whose entries
 * forward to the manager with flags 0. The free QX_ functions and CQX_Object's operators all go to
 * that default manager. The array forms check the byte count before any request reaches the heap.
 */
#include "base/memory_manager.h"

#include <cstdlib>

namespace {

// The system entries ignore the table pointer, the flags and the tags, and go straight to the
// runtime heap.
void* SystemAllocate(QX_SystemAllocator*, QX_SIZE size, QX_DWORD) { return malloc(size); }

void* SystemAllocateTagged(QX_SystemAllocator*, QX_SIZE size, QX_DWORD, const char*, int) {
  return malloc(size);
}

void* SystemReallocate(QX_SystemAllocator*, void* pointer, QX_SIZE size, QX_DWORD) {
  return realloc(pointer, size);
}

void* SystemReallocateTagged(QX_SystemAllocator*, void* pointer, QX_SIZE size, QX_DWORD,
                             const char*, int) {
  return realloc(pointer, size);
}

void SystemFree(QX_SystemAllocator*, void* pointer, QX_DWORD) { free(pointer); }

// The two reserved entries stay null and the manager never calls them.
QX_SystemAllocator g_system_allocator = {SystemAllocate,   SystemAllocateTagged,
                                         SystemReallocate, SystemReallocateTagged,
                                         nullptr,          nullptr,
                                         SystemFree};

// The owner field leads back to the manager, so each entry reaches the manager's method with flags
// 0; a failure there is never quiet.
void* DefaultAllocateTagged(QX_Allocator* allocator, QX_SIZE size, const char* tag1, int tag2) {
  return allocator->owner->AllocateTagged(size, 0, tag1, tag2);
}

void* DefaultAllocate(QX_Allocator* allocator, QX_SIZE size) {
  return allocator->owner->Allocate(size, 0);
}

void* DefaultReallocateTagged(QX_Allocator* allocator, void* pointer, QX_SIZE size,
                              const char* tag1, int tag2) {
  return allocator->owner->ReallocateTagged(pointer, size, 0, tag1, tag2);
}

void* DefaultReallocate(QX_Allocator* allocator, void* pointer, QX_SIZE size) {
  return allocator->owner->Reallocate(pointer, size, 0);
}

void DefaultFree(QX_Allocator* allocator, void* pointer) { allocator->owner->Free(pointer, 0); }

// The embedded allocator's owner is this same object, so calls through its default_allocator land
// back on g_default_manager. The hooks, handler and user data start null.
QX_MemoryManager g_default_manager = {
    &g_system_allocator,
    nullptr,
    nullptr,
    nullptr,
    {DefaultAllocateTagged, DefaultAllocate, DefaultReallocateTagged, DefaultReallocate,
     DefaultFree, &g_default_manager}};

// A request's result; a failure calls the out-of-memory handler unless the request was quiet.
void* Answer(QX_MemoryManager* manager, void* result, QX_DWORD flags) {
  // A quiet failure returns null silently; a non-quiet one reaches the handler first and still
  // returns null.
  if (!result && !(flags & QX_ALLOC_QUIET)) manager->CallOutOfMemoryHandler();
  return result;
}

}  // namespace

void* QX_MemoryManager::Allocate(QX_SIZE size, QX_DWORD flags) {
  void* result = system->Allocate(system, size, flags);
  // The hook runs before the handler and also sees a null result.
  if (hooks && hooks->AfterAllocate) hooks->AfterAllocate(this, result, size, flags);
  return Answer(this, result, flags);
}

void* QX_MemoryManager::AllocateTagged(QX_SIZE size, QX_DWORD flags, const char* tag1, int tag2) {
  void* result = system->AllocateTagged(system, size, flags, tag1, tag2);
  if (hooks && hooks->AfterAllocateTagged)
    hooks->AfterAllocateTagged(this, result, size, flags, tag1, tag2);
  return Answer(this, result, flags);
}

void* QX_MemoryManager::Reallocate(void* pointer, QX_SIZE size, QX_DWORD flags) {
  void* result = system->Reallocate(system, pointer, size, flags);
  // The hook receives both the old pointer and the result, so an observer can follow a moved
  // block.
  if (hooks && hooks->AfterReallocate) hooks->AfterReallocate(this, pointer, result, size, flags);
  return Answer(this, result, flags);
}

void* QX_MemoryManager::ReallocateTagged(void* pointer, QX_SIZE size, QX_DWORD flags,
                                         const char* tag1, int tag2) {
  void* result = system->ReallocateTagged(system, pointer, size, flags, tag1, tag2);
  if (hooks && hooks->AfterReallocateTagged)
    hooks->AfterReallocateTagged(this, pointer, result, size, flags, tag1, tag2);
  return Answer(this, result, flags);
}

void QX_MemoryManager::Free(void* pointer, QX_DWORD flags) {
  // Freeing null does nothing, and the BeforeFree hook does not see it.
  if (!pointer) return;
  if (hooks && hooks->BeforeFree) hooks->BeforeFree(this, pointer, flags);
  system->Free(system, pointer, flags);
}

void QX_MemoryManager::CallOutOfMemoryHandler() {
  // With no handler installed, as in the default manager at start, a failure only yields null.
  if (out_of_memory_handler) out_of_memory_handler(this, user_data);
}

QX_MemoryManager* QX_GetDefaultMemoryManager() { return &g_default_manager; }

QX_SystemAllocator* QX_GetDefaultSystemAllocator() { return &g_system_allocator; }

void* QX_Allocate(QX_SIZE size, QX_DWORD flags) { return g_default_manager.Allocate(size, flags); }

bool QX_CheckArraySize(QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags) {
  // A zero count or unit size fails without calling the handler.
  if (count == 0 || unit_size == 0) return false;
  // Dividing avoids overflowing the product. For a unit size of 8, 2147483647 / 8 = 268435455, so
  // a count of 268435455 (2147483640 bytes) passes and 268435456 fails.
  if (QX_MAX_ARRAY_BYTES / unit_size >= count) return true;
  if (!(flags & QX_ALLOC_QUIET)) g_default_manager.CallOutOfMemoryHandler();
  return false;
}

void* QX_AllocateArray(QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags) {
  if (!QX_CheckArraySize(count, unit_size, flags)) return nullptr;
  return g_default_manager.Allocate(count * unit_size, flags);
}

void* QX_Reallocate(void* pointer, QX_SIZE size, QX_DWORD flags) {
  // A null pointer becomes a fresh allocation, so the Reallocate hook is not called.
  if (!pointer) return QX_Allocate(size, flags);
  return g_default_manager.Reallocate(pointer, size, flags);
}

void* QX_ReallocateArray(void* pointer, QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags) {
  if (!pointer) return QX_AllocateArray(count, unit_size, flags);
  if (!QX_CheckArraySize(count, unit_size, flags)) return nullptr;
  return g_default_manager.Reallocate(pointer, count * unit_size, flags);
}

void QX_Free(void* pointer, QX_DWORD flags) { g_default_manager.Free(pointer, flags); }

void* CQX_Object::operator new(QX_SIZE size) noexcept {
  // A size beyond 32 bits becomes a request that no heap can satisfy, whatever the pointer width.
  if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
  // Both clamped sizes and an exact 0xFFFFFFFF request fail here, with the handler called and no
  // heap request made.
  if (size == 0xFFFFFFFFu) {
    g_default_manager.CallOutOfMemoryHandler();
    return nullptr;
  }
  // Flags 0: a heap failure also calls the handler, and the null result means no object is
  // constructed.
  return g_default_manager.Allocate(size, 0);
}

void CQX_Object::operator delete(void* pointer) noexcept { g_default_manager.Free(pointer, 0); }
