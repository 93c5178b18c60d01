#ifndef CODEC_FLATE_CHUNK_POOL_H_
#define CODEC_FLATE_CHUNK_POOL_H_

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/raw_array.h"

// Inflate chunks kept between decodes. Large streams inflate into chunks of up to ten million
// bytes; asking the allocator for them on every call means the system maps, zeroes and unmaps
// them each time. The pool keeps a few chunks of the size last used and hands them out again.
class CCodec_FlateChunkPool {
 public:
  CCodec_FlateChunkPool() = default;
  CCodec_FlateChunkPool(const CCodec_FlateChunkPool&) = delete;
  CCodec_FlateChunkPool& operator=(const CCodec_FlateChunkPool&) = delete;
  ~CCodec_FlateChunkPool();

  // A block of chunk_size + 1 bytes (contents undefined), from the pool when one of that size is
  // spare, else newly allocated; null when allocation fails. QX_Free releases it like any block.
  uint8_t* Take(uint32_t chunk_size);
  // Keeps the block for a later Take of the same size, or frees it when the pool is full.
  void Give(uint8_t* chunk, uint32_t chunk_size);
  // Frees every spare block.
  void Clear();

 private:
  void ClearLocked();

  QX_Mutex lock_;
  uint32_t spare_size_ = 0;
  CQX_TypedArray<uint8_t*> spares_;
};

#endif  // CODEC_FLATE_CHUNK_POOL_H_
