/*
 * Owns the raw EXIF bytes and the value blocks of two tag maps, freeing all of them on Clear and
 * on destruction; Lookup searches the EXIF map before the TIFF map.
 */
#include "codec/exif_store.h"

#include <cstring>

namespace {
// Only the values are freed; the keys are tag numbers cast to pointers, not allocations.
void FreeValues(CQX_PtrHashMap& map) {
  QX_Position position = map.GetStartPosition();
  while (position) {
    void* key;
    void* value;
    map.GetNextAssoc(position, key, value);
    QX_Free(value, 0);
  }
  map.RemoveAll();
}
}  // namespace

CCodec_ExifStore::~CCodec_ExifStore() { Clear(); }

bool CCodec_ExifStore::Lookup(uint32_t tag, void** value) const {
  void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(tag));
  void* block = nullptr;
  // A tag present in both maps yields the EXIF map's block.
  if (!exif_tags_.Lookup(key, block) && !tiff_tags_.Lookup(key, block)) return false;
  if (value) *value = block;
  return true;
}

void CCodec_ExifStore::Clear() {
  QX_Free(raw_, 0);
  raw_ = nullptr;
  raw_size_ = 0;
  FreeValues(exif_tags_);
  FreeValues(tiff_tags_);
}

bool CCodec_ExifStore::SetRawBytes(const uint8_t* data, uint32_t size) {
  QX_Free(raw_, 0);
  raw_ = nullptr;
  raw_size_ = 0;
  if (!data || !size) return true;
  raw_ = static_cast<uint8_t*>(QX_AllocateArray(size, 1, QX_ALLOC_QUIET));
  if (!raw_) return false;
  std::memcpy(raw_, data, size);
  raw_size_ = size;
  return true;
}
