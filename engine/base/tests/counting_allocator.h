#ifndef BASE_TESTS_COUNTING_ALLOCATOR_H_
#define BASE_TESTS_COUNTING_ALLOCATOR_H_

#include <cstdlib>

#include "base/memory_manager.h"

// A QX_Allocator over the runtime heap that counts its requests and can be told to refuse them, so
// that tests see every allocation a container makes and can make any one of them fail.
struct CountingAllocator : QX_Allocator {
  int allocations = 0;  // successful allocate and reallocate calls
  int frees = 0;
  int outstanding = 0;  // blocks allocated and not yet freed
  int fail_after = -1;  // requests that still succeed before every further one fails; -1 = never

  CountingAllocator() : QX_Allocator{} {
    Allocate = [](QX_Allocator* self, QX_SIZE size) -> void* {
      auto* me = static_cast<CountingAllocator*>(self);
      if (!me->Permit()) return nullptr;
      void* p = std::malloc(size);
      if (p) ++me->allocations, ++me->outstanding;
      return p;
    };
    Reallocate = [](QX_Allocator* self, void* old, QX_SIZE size) -> void* {
      auto* me = static_cast<CountingAllocator*>(self);
      if (!me->Permit()) return nullptr;
      void* p = std::realloc(old, size);
      if (p) {
        ++me->allocations;
        if (!old) ++me->outstanding;
      }
      return p;
    };
    Free = [](QX_Allocator* self, void* p) {
      auto* me = static_cast<CountingAllocator*>(self);
      if (!p) return;
      ++me->frees;
      --me->outstanding;
      std::free(p);
    };
  }

  bool Permit() {
    if (fail_after < 0) return true;
    if (fail_after == 0) return false;
    --fail_after;
    return true;
  }
};

#endif  // BASE_TESTS_COUNTING_ALLOCATOR_H_
