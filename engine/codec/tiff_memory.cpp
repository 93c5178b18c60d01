// The TIFF module's memory routines, on the engine's memory manager. Where the program links a
// libtiff built without its own memory functions (tools/build-windows-deps), libtiff's functions
// are defined here too, so that every block libtiff holds comes from the engine.
#include <tiffio.h>

#include "base/memory_primitives.h"
#include "codec/tiff_module.h"

void* Codec_TiffMalloc(size_t size) { return QX_Allocate(size, 0); }
void* Codec_TiffRealloc(void* pointer, size_t size) { return QX_Reallocate(pointer, size, 0); }
void Codec_TiffFree(void* pointer) { QX_Free(pointer, 0); }
void Codec_TiffMemSet(void* pointer, int value, size_t size) {
  QX_MemFill(pointer, static_cast<QX_BYTE>(value), size);
}
void Codec_TiffMemCopy(void* destination, const void* source, size_t size) {
  QX_MemCopy(destination, source, size);
}
int Codec_TiffMemCompare(const void* a, const void* b, size_t size) {
  return QX_MemCompare(a, b, size);
}

#if CODEC_SUPPLIES_LIBTIFF_MEMORY
// libtiff's names and contract: a size of 0 (or a negative one) gives null, as libtiff's own
// functions do; its callers take null as failure.
extern "C" {

void* _TIFFmalloc(tmsize_t size) {
  return size > 0 ? Codec_TiffMalloc(static_cast<size_t>(size)) : nullptr;
}

void* _TIFFcalloc(tmsize_t count, tmsize_t unit) {
  if (count <= 0 || unit <= 0) return nullptr;
  void* block = QX_AllocateArray(static_cast<QX_SIZE>(count), static_cast<QX_SIZE>(unit), 0);
  if (block) Codec_TiffMemSet(block, 0, static_cast<size_t>(count) * static_cast<size_t>(unit));
  return block;
}

// A size of 0 frees the block, as the runtime's realloc does, without reporting a failure.
void* _TIFFrealloc(void* pointer, tmsize_t size) {
  if (size < 0) return nullptr;
  if (size == 0) {
    Codec_TiffFree(pointer);
    return nullptr;
  }
  return Codec_TiffRealloc(pointer, static_cast<size_t>(size));
}

void _TIFFfree(void* pointer) { Codec_TiffFree(pointer); }

void _TIFFmemset(void* pointer, int value, tmsize_t size) {
  if (size > 0) Codec_TiffMemSet(pointer, value, static_cast<size_t>(size));
}

void _TIFFmemcpy(void* destination, const void* source, tmsize_t size) {
  if (size > 0) Codec_TiffMemCopy(destination, source, static_cast<size_t>(size));
}

int _TIFFmemcmp(const void* a, const void* b, tmsize_t size) {
  return size > 0 ? Codec_TiffMemCompare(a, b, static_cast<size_t>(size)) : 0;
}

}  // extern "C"
#endif
