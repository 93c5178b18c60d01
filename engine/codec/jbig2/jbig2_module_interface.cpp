/*
 * Backs the decoder's allocation calls with the engine's array allocator, using element size 1.
 * The two- and three-factor forms reject products too large for 32 bits before allocating.
 */
#include "codec/jbig2/jbig2_module_interface.h"

void* CPDF_Jbig2Interface::JBig2_Malloc(uint32_t size) { return QX_AllocateArray(size, 1, 0); }

void* CPDF_Jbig2Interface::JBig2_Malloc2(uint32_t a, uint32_t b) {
  if (b && a >= 0xFFFFFFFFu / b) return nullptr;
  return QX_AllocateArray(static_cast<QX_SIZE>(a) * b, 1, 0);
}

void* CPDF_Jbig2Interface::JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) {
  // b x c is checked first, so bc cannot wrap before it bounds a.
  if (c && b >= 0xFFFFFFFFu / c) return nullptr;
  uint32_t bc = b * c;
  if (bc && a >= 0xFFFFFFFFu / bc) return nullptr;
  return QX_AllocateArray(static_cast<QX_SIZE>(a) * bc, 1, 0);
}

void* CPDF_Jbig2Interface::JBig2_Realloc(void* pointer, uint32_t size) {
  return QX_ReallocateArray(pointer, size, 1, 0);
}

void CPDF_Jbig2Interface::JBig2_Free(void* pointer) { QX_Free(pointer, 0); }
