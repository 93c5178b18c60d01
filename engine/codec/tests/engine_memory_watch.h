// Watches the engine's memory manager through its hooks: the bytes and blocks held now and the
// most bytes held since the last reset. One watch at a time, on one thread.
#ifndef CODEC_TESTS_ENGINE_MEMORY_WATCH_H_
#define CODEC_TESTS_ENGINE_MEMORY_WATCH_H_

#include <cstddef>
#include <unordered_map>

#include "base/memory_manager.h"

namespace codec_test {

class EngineMemoryWatch {
 public:
  EngineMemoryWatch();
  ~EngineMemoryWatch();
  EngineMemoryWatch(const EngineMemoryWatch&) = delete;
  EngineMemoryWatch& operator=(const EngineMemoryWatch&) = delete;

  size_t held() const { return held_; }
  size_t blocks() const { return sizes_.size(); }
  size_t peak() const { return peak_; }
  void ResetPeak() { peak_ = held_; }

 private:
  static void AfterAllocate(QX_MemoryManager*, void* result, QX_SIZE size, QX_DWORD);
  static void AfterReallocate(QX_MemoryManager*, void* old, void* result, QX_SIZE size, QX_DWORD);
  static void BeforeFree(QX_MemoryManager*, void* pointer, QX_DWORD);
  void Add(void* pointer, size_t size);
  void Remove(void* pointer);

  static EngineMemoryWatch* active_;
  QX_MemoryManager* manager_;
  QX_AllocatorHooks* previous_;
  QX_AllocatorHooks hooks_{};
  std::unordered_map<void*, size_t> sizes_;
  size_t held_ = 0;
  size_t peak_ = 0;
};

}  // namespace codec_test

#endif  // CODEC_TESTS_ENGINE_MEMORY_WATCH_H_
