// The allocation and message interface that every object of the JBIG2 decoder goes through, and
// the helpers that create and delete those objects with it.
#ifndef CODEC_JBIG2_JBIG2_MODULE_INTERFACE_H_
#define CODEC_JBIG2_JBIG2_MODULE_INTERFACE_H_

#include <cstdint>
#include <new>
#include <utility>

#include "base/memory_manager.h"

class CJBig2_Module {
 public:
  virtual void* JBig2_Malloc(uint32_t size) = 0;
  // Null when a x b does not fit in 32 bits.
  virtual void* JBig2_Malloc2(uint32_t a, uint32_t b) = 0;
  // Null when a x b x c does not fit in 32 bits.
  virtual void* JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual void* JBig2_Realloc(void* pointer, uint32_t size) = 0;
  virtual void JBig2_Free(void* pointer) = 0;
  virtual void JBig2_Assert(int32_t value) = 0;
  virtual void JBig2_Error(const char* format, ...) = 0;
  virtual void JBig2_Warn(const char* format, ...) = 0;
  virtual void JBig2_Log(const char* format, ...) = 0;

 protected:
  ~CJBig2_Module() = default;
};

// The engine's implementation: memory from the default manager, messages dropped.
class CPDF_Jbig2Interface : public CQX_Object, public CJBig2_Module {
 public:
  void* JBig2_Malloc(uint32_t size) override;
  void* JBig2_Malloc2(uint32_t a, uint32_t b) override;
  void* JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) override;
  void* JBig2_Realloc(void* pointer, uint32_t size) override;
  void JBig2_Free(void* pointer) override;
  void JBig2_Assert(int32_t) override {}
  void JBig2_Error(const char*, ...) override {}
  void JBig2_Warn(const char*, ...) override {}
  void JBig2_Log(const char*, ...) override {}

 protected:
  ~CPDF_Jbig2Interface() = default;
};

// Every JBIG2 object takes its storage from its module and gives it back there; constructors
// cannot fail, so a failed allocation is the only null.
template <typename T, typename... Args>
T* JBig2_New(CJBig2_Module* module, Args&&... args) {
  void* block = module->JBig2_Malloc(static_cast<uint32_t>(sizeof(T)));
  if (!block) return nullptr;
  return new (block) T(module, std::forward<Args>(args)...);
}

template <typename T>
void JBig2_Delete(T* object) {
  if (!object) return;
  CJBig2_Module* module = object->module();
  object->~T();
  module->JBig2_Free(object);
}

// Cleared arrays through the module (contexts, gray values); null on overflow or failure.
template <typename T>
T* JBig2_NewArray(CJBig2_Module* module, uint32_t count) {
  void* block = module->JBig2_Malloc2(count, static_cast<uint32_t>(sizeof(T)));
  if (!block) return nullptr;
  T* items = static_cast<T*>(block);
  for (uint32_t i = 0; i < count; ++i) new (items + i) T();
  return items;
}

#endif  // CODEC_JBIG2_JBIG2_MODULE_INTERFACE_H_
