#ifndef BASE_MEMORY_MANAGER_H_
#define BASE_MEMORY_MANAGER_H_

#include "base/base_types.h"

// Allocation flags: a 32-bit word passed with every request.
enum : QX_DWORD {
  QX_ALLOC_QUIET = 0x1,  // the request may fail without calling the out-of-memory handler
};

// The largest byte count an array request may reach.
constexpr QX_SIZE QX_MAX_ARRAY_BYTES = 0x7FFFFFFF;

struct QX_MemoryManager;

// The table of system functions the manager routes every request to.
struct QX_SystemAllocator {
  void* (*Allocate)(QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags);
  void* (*AllocateTagged)(QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags, const char* tag1,
                          int tag2);
  void* (*Reallocate)(QX_SystemAllocator* table, void* pointer, QX_SIZE size, QX_DWORD flags);
  void* (*ReallocateTagged)(QX_SystemAllocator* table, void* pointer, QX_SIZE size, QX_DWORD flags,
                            const char* tag1, int tag2);
  void* (*Reserved1)(QX_SystemAllocator* table);
  void* (*Reserved2)(QX_SystemAllocator* table);
  void (*Free)(QX_SystemAllocator* table, void* pointer, QX_DWORD flags);
};

// Optional observer of every request; each entry may be null.
struct QX_AllocatorHooks {
  void (*AfterAllocate)(QX_MemoryManager* manager, void* result, QX_SIZE size, QX_DWORD flags);
  void (*AfterAllocateTagged)(QX_MemoryManager* manager, void* result, QX_SIZE size, QX_DWORD flags,
                              const char* tag1, int tag2);
  void (*AfterReallocate)(QX_MemoryManager* manager, void* old_pointer, void* result, QX_SIZE size,
                          QX_DWORD flags);
  void (*AfterReallocateTagged)(QX_MemoryManager* manager, void* old_pointer, void* result,
                                QX_SIZE size, QX_DWORD flags, const char* tag1, int tag2);
  void (*BeforeFree)(QX_MemoryManager* manager, void* pointer, QX_DWORD flags);
};

// The five-function allocator that buffers, arrays, maps, lists and streams accept
// (null in their place means the default manager).
struct QX_Allocator {
  void* (*AllocateTagged)(QX_Allocator* allocator, QX_SIZE size, const char* tag1, int tag2);
  void* (*Allocate)(QX_Allocator* allocator, QX_SIZE size);
  void* (*ReallocateTagged)(QX_Allocator* allocator, void* pointer, QX_SIZE size, const char* tag1,
                            int tag2);
  void* (*Reallocate)(QX_Allocator* allocator, void* pointer, QX_SIZE size);
  void (*Free)(QX_Allocator* allocator, void* pointer);
  QX_MemoryManager* owner;
};

typedef void (*QX_OutOfMemoryHandler)(QX_MemoryManager* manager, void* user_data);

struct QX_MemoryManager {
  QX_SystemAllocator* system;
  QX_AllocatorHooks* hooks;
  QX_OutOfMemoryHandler out_of_memory_handler;
  void* user_data;
  QX_Allocator default_allocator;  // forwards to this manager with flags 0

  void* Allocate(QX_SIZE size, QX_DWORD flags);
  void* AllocateTagged(QX_SIZE size, QX_DWORD flags, const char* tag1, int tag2);
  void* Reallocate(void* pointer, QX_SIZE size, QX_DWORD flags);
  void* ReallocateTagged(void* pointer, QX_SIZE size, QX_DWORD flags, const char* tag1, int tag2);
  void Free(void* pointer, QX_DWORD flags);
  void CallOutOfMemoryHandler();
};

QX_MemoryManager* QX_GetDefaultMemoryManager();

// The runtime heap table that the default manager starts with.
QX_SystemAllocator* QX_GetDefaultSystemAllocator();

// Requests to the default manager.
void* QX_Allocate(QX_SIZE size, QX_DWORD flags);
void* QX_AllocateArray(QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags);
void* QX_Reallocate(void* pointer, QX_SIZE size, QX_DWORD flags);
void* QX_ReallocateArray(void* pointer, QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags);
void QX_Free(void* pointer, QX_DWORD flags);

// True when both are non-zero and count * unit_size fits in QX_MAX_ARRAY_BYTES; an overflow calls
// the out-of-memory handler unless the request is quiet.
bool QX_CheckArraySize(QX_SIZE count, QX_SIZE unit_size, QX_DWORD flags);

// Root of the engine's heap classes: their storage comes from the default manager.
class CQX_Object {
 public:
  // noexcept: a failed allocation yields null and no object is constructed.
  static void* operator new(QX_SIZE size) noexcept;
  static void* operator new(QX_SIZE size, void* place) noexcept {
    (void)size;
    return place;
  }
  static void operator delete(void* pointer) noexcept;
  static void operator delete(void*, void*) noexcept {}
};

#endif  // BASE_MEMORY_MANAGER_H_
