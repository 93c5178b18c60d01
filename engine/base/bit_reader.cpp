/*
 * Reads bit fields, most significant bit first, from a byte block it borrows. Init sets the bound
 * in bits, and ReadBits gathers bits byte by byte, moving the position only after a whole read.
 */
#include "base/bit_reader.h"

void CQX_BitReader::Init(const QX_BYTE* data, QX_SIZE size) {
  data_ = data;
  position_ = 0;
  // A null block gets zero bits, so every read then returns 0.
  bit_length_ = data ? static_cast<QX_UINT64>(size) * 8 : 0;
}

QX_DWORD CQX_BitReader::ReadBits(int n) {
  if (n <= 0 || n > 32) return 0;
  const QX_UINT64 count = static_cast<QX_UINT64>(n);
  if (count > bit_length_ || position_ + count > bit_length_) return 0;
  QX_UINT64 result = 0;
  QX_UINT64 position = position_;
  int remaining = n;
  while (remaining > 0) {
    // Each pass takes what is left of the current byte. At bit 5, a 6-bit read takes the last 3
    // bits of byte 0, then the top 3 of byte 1.
    const unsigned available = 8 - static_cast<unsigned>(position & 7);
    const unsigned take = static_cast<unsigned>(remaining) < available ? remaining : available;
    const unsigned byte = data_[position >> 3];
    result = (result << take) | ((byte >> (available - take)) & ((1u << take) - 1));
    position += take;
    remaining -= static_cast<int>(take);
  }
  position_ = position;
  return static_cast<QX_DWORD>(result);
}
