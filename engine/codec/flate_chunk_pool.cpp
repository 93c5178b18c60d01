/*
 * Freed inflate chunks of one size are kept on a mutex-guarded stack, so Take can hand back the
 * most recently given block instead of allocating. Give first frees every spare whenever the size
 * changes, and limits what the pool holds to kMaxSpareBytes.
 */
#include "codec/flate_chunk_pool.h"

namespace {

// Enough for the chunks of a stream of a few tens of megabytes; more would only hold memory.
constexpr uint64_t kMaxSpareBytes = 32u << 20;

}  // namespace

CCodec_FlateChunkPool::~CCodec_FlateChunkPool() { Clear(); }

uint8_t* CCodec_FlateChunkPool::Take(uint32_t chunk_size) {
  {
    CQX_ScopedLock scope(&lock_);
    const int count = spares_.GetSize();
    // Take never changes spare_size_, so a request of any other size falls through to a fresh
    // allocation.
    if (count > 0 && spare_size_ == chunk_size) {
      uint8_t* chunk = spares_[count - 1];
      spares_.RemoveAt(count - 1);
      return chunk;
    }
  }
  return static_cast<uint8_t*>(QX_AllocateArray(chunk_size + 1u, 1, 0));
}

void CCodec_FlateChunkPool::Give(uint8_t* chunk, uint32_t chunk_size) {
  if (!chunk) return;
  CQX_ScopedLock scope(&lock_);
  if (spare_size_ != chunk_size) {
    ClearLocked();
    spare_size_ = chunk_size;
  }
  // Example: with 10,000,000-byte chunks each block counts 10,000,001 bytes; three total
  // 30,000,003, under 33,554,432, but a fourth would reach 40,000,004 and is freed.
  const uint64_t held = (static_cast<uint64_t>(spares_.GetSize()) + 1) * (uint64_t{chunk_size} + 1);
  if (held > kMaxSpareBytes || !spares_.Add(chunk)) QX_Free(chunk, 0);
}

void CCodec_FlateChunkPool::Clear() {
  CQX_ScopedLock scope(&lock_);
  ClearLocked();
}

void CCodec_FlateChunkPool::ClearLocked() {
  for (int i = 0; i < spares_.GetSize(); ++i) QX_Free(spares_[i], 0);
  spares_.RemoveAll();
}
