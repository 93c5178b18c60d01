/*
 * Serves reads from a caller's byte buffer at a position that seek sets to any value; read clips
 * each request to the bytes left, and close stops all further reads.
 */
#include "jpx/j2k_compressed_source.h"

#include "base/memory_primitives.h"

j2k_simple_mem_source::j2k_simple_mem_source(const QX_BYTE* bytes, QX_INT32 length)
    : data_(bytes), size_(length < 0 ? 0 : length) {}

bool j2k_simple_mem_source::close() {
  data_ = nullptr;
  return true;
}

QX_INT32 j2k_simple_mem_source::read(QX_BYTE* destination, QX_INT32 count) {
  // A closed source, a negative position or count delivers nothing.
  if (!data_ || pos_ < 0 || pos_ >= size_ || count <= 0) return 0;
  QX_INT32 left = size_ - pos_;
  // Size 10, position 8, count 5: n is 2.
  QX_INT32 n = count < left ? count : left;
  QX_MemCopy(destination, data_ + pos_, static_cast<QX_SIZE>(n));
  pos_ += n;
  return n;
}

bool j2k_simple_mem_source::seek(QX_INT32 offset) {
  pos_ = offset;
  return true;
}
