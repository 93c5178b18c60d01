#ifndef JPX_J2K_COMPRESSED_SOURCE_H_
#define JPX_J2K_COMPRESSED_SOURCE_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

// Capability bits of a compressed source.
#define J2K_SOURCE_CAP_SEQUENTIAL 1
#define J2K_SOURCE_CAP_SEEKABLE 2
#define J2K_SOURCE_CAP_CACHED 4

// Where the decoder's readers pull compressed bytes from.
class j2k_compressed_source : public CQX_Object {
 public:
  virtual ~j2k_compressed_source() {}
  virtual bool close() { return true; }
  virtual int capabilities() { return J2K_SOURCE_CAP_SEQUENTIAL; }
  virtual QX_INT32 read(QX_BYTE* destination, QX_INT32 count) = 0;
  virtual bool seek(QX_INT32 position) {
    (void)position;
    return false;
  }
  virtual QX_INT32 position() { return -1; }
  // Only caches of data-bins serve these.
  virtual bool select_tile_header(QX_INT32 tile, QX_INT32 tile_count) {
    (void)tile;
    (void)tile_count;
    return false;
  }
  virtual bool select_precinct(QX_INT64 precinct_id) {
    (void)precinct_id;
    return false;
  }
};

// A seekable source over a caller's buffer, which must outlive it.
class j2k_simple_mem_source : public j2k_compressed_source {
 public:
  j2k_simple_mem_source(const QX_BYTE* bytes, QX_INT32 length);
  bool close() override;
  int capabilities() override { return J2K_SOURCE_CAP_SEQUENTIAL | J2K_SOURCE_CAP_SEEKABLE; }
  QX_INT32 read(QX_BYTE* destination, QX_INT32 count) override;
  bool seek(QX_INT32 offset) override;
  QX_INT32 position() override { return data_ ? pos_ : -1; }

 private:
  const QX_BYTE* data_;
  QX_INT32 size_;
  QX_INT32 pos_ = 0;
};

#endif  // JPX_J2K_COMPRESSED_SOURCE_H_
