#ifndef BASE_BIT_READER_H_
#define BASE_BIT_READER_H_

#include "base/base_types.h"

// Reads big-endian bit fields, most significant bit first, from a byte block it does not own.
class CQX_BitReader {
 public:
  void Init(const QX_BYTE* data, QX_SIZE size);
  // Advances to the next multiple of 8 bits.
  void ByteAlign() { position_ = (position_ + 7) & ~static_cast<QX_UINT64>(7); }
  // The next n bits (1 to 32); 0 without moving when fewer remain or n is out of range.
  QX_DWORD ReadBits(int n);
  QX_UINT64 GetPosition() const { return position_; }
  QX_UINT64 GetBitLength() const { return bit_length_; }

 private:
  QX_UINT64 position_ = 0;
  QX_UINT64 bit_length_ = 0;
  const QX_BYTE* data_ = nullptr;
};

#endif  // BASE_BIT_READER_H_
