// EXIF data of an image: the raw bytes as read, and tag stores that the readers may fill.
#ifndef CODEC_EXIF_STORE_H_
#define CODEC_EXIF_STORE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/ptr_hash_map.h"

class CCodec_ExifStore : public CQX_Object {
 public:
  CCodec_ExifStore() = default;
  virtual ~CCodec_ExifStore();
  CCodec_ExifStore(const CCodec_ExifStore&) = delete;
  CCodec_ExifStore& operator=(const CCodec_ExifStore&) = delete;

  // The value block stored for the tag (a number or a text); false when absent.
  virtual bool Lookup(uint32_t tag, void** value) const;

  // Frees the raw bytes and every stored value and empties both maps.
  void Clear();
  // Keeps a copy of the bytes in place of the raw bytes held; false when memory runs out.
  bool SetRawBytes(const uint8_t* data, uint32_t size);
  const uint8_t* GetRawBytes() const { return raw_; }
  uint32_t GetRawSize() const { return raw_size_; }

  CQX_PtrHashMap& ExifTags() { return exif_tags_; }
  CQX_PtrHashMap& TiffTags() { return tiff_tags_; }

 private:
  uint8_t* raw_ = nullptr;
  uint32_t raw_size_ = 0;
  CQX_PtrHashMap exif_tags_;
  CQX_PtrHashMap tiff_tags_;
};

#endif  // CODEC_EXIF_STORE_H_
