/*
 * Counts the engine's live allocations by installing allocator hooks on the default memory manager
 * for the watch's lifetime. The static hooks forward to the one active watch, which keeps each
 * block's size in a map so frees and reallocations subtract exactly what was added. The
 * constructor saves the previous hooks and the destructor puts them back.
 */
#include "codec/tests/engine_memory_watch.h"

#include <algorithm>

namespace codec_test {

EngineMemoryWatch* EngineMemoryWatch::active_ = nullptr;

EngineMemoryWatch::EngineMemoryWatch()
    : manager_(QX_GetDefaultMemoryManager()), previous_(manager_->hooks) {
  active_ = this;
  hooks_.AfterAllocate = AfterAllocate;
  hooks_.AfterReallocate = AfterReallocate;
  hooks_.BeforeFree = BeforeFree;
  manager_->hooks = &hooks_;
}

EngineMemoryWatch::~EngineMemoryWatch() {
  manager_->hooks = previous_;
  active_ = nullptr;
}

void EngineMemoryWatch::AfterAllocate(QX_MemoryManager*, void* result, QX_SIZE size, QX_DWORD) {
  active_->Add(result, size);
}

void EngineMemoryWatch::AfterReallocate(QX_MemoryManager*, void* old, void* result, QX_SIZE size,
                                        QX_DWORD) {
  if (!result) return;
  // Removing before adding keeps the entry when a block is resized in place and result equals old.
  active_->Remove(old);
  active_->Add(result, size);
}

void EngineMemoryWatch::BeforeFree(QX_MemoryManager*, void* pointer, QX_DWORD) {
  active_->Remove(pointer);
}

void EngineMemoryWatch::Add(void* pointer, size_t size) {
  if (!pointer) return;
  sizes_[pointer] = size;
  held_ += size;
  peak_ = std::max(peak_, held_);
}

void EngineMemoryWatch::Remove(void* pointer) {
  auto it = sizes_.find(pointer);
  // Blocks allocated before the watch began are unknown here and are ignored, so held_ never goes
  // below zero.
  if (it == sizes_.end()) return;
  held_ -= it->second;
  sizes_.erase(it);
}

}  // namespace codec_test
