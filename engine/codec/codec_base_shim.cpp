/*
 * Allocates and reallocates runtime-heap arrays only when count and unit are nonzero and count *
 * unit stays within 0x7FFFFFFF, answering null otherwise.
 */
#include "codec/codec_base_shim.h"

#include <cstdlib>

namespace codec_shim {

namespace {
constexpr size_t kMaxBlock = 0x7FFFFFFF;

bool ArraySizeOk(size_t count, size_t unit) {
  // Dividing the limit by unit keeps the test itself from overflowing; with unit 4, counts up to
  // 0x1FFFFFFF pass.
  return count != 0 && unit != 0 && count <= kMaxBlock / unit;
}
}  // namespace

void* AllocateArray(size_t count, size_t unit) {
  if (!ArraySizeOk(count, unit)) return nullptr;
  return std::malloc(count * unit);
}

void* ReallocateArray(void* block, size_t count, size_t unit) {
  // A refused size returns null before realloc, so the old block stays allocated and still belongs
  // to the caller.
  if (!ArraySizeOk(count, unit)) return nullptr;
  return std::realloc(block, count * unit);
}

void Free(void* block) { std::free(block); }

}  // namespace codec_shim
