/*
 * Fills a growable int array with a line's change positions: Build scans the bits byte by byte,
 * Append doubles the array from 256, and StartRecording and WithEnd grow it to exact sizes.
 */
#include "codec/fax_change_list.h"

#include <climits>

namespace {

// Leading zero bits of a byte (8 for 0).
constexpr struct LeadingZeroTable {
  uint8_t count[256];
  constexpr LeadingZeroTable() : count() {
    for (int byte = 0; byte < 256; ++byte) {
      int zeros = 0;
      while (zeros < 8 && !(byte & (0x80 >> zeros))) ++zeros;
      count[byte] = static_cast<uint8_t>(zeros);
    }
  }
  constexpr uint8_t operator[](unsigned byte) const { return count[byte]; }
} kLeadingZeros;

}  // namespace

CCodec_FaxChangeList::~CCodec_FaxChangeList() { QX_Free(changes_, 0); }

bool CCodec_FaxChangeList::Build(const uint8_t* line, int width) {
  Restart();
  int previous = 1;  // white
  const int bytes = width / 8 + (width % 8 != 0);
  for (int i = 0; i < bytes; ++i) {
    const uint8_t byte = line[i];
    if (byte == (previous ? 0xFF : 0x00)) continue;
    // Each bit is set against the bit to its left. For example, with previous 1 and byte 0xF0,
    // shifted is 0xF8 and the XOR is 0x08, so the only change is at bit 4.
    const int shifted = (byte >> 1) | (previous << 7);
    unsigned changed = static_cast<uint8_t>(byte ^ shifted);
    while (changed) {
      const int bit = kLeadingZeros[changed];
      const int x = i * 8 + bit;
      if (x >= width) break;
      if (!Append(x)) return valid_ = false;
      changed &= ~(0x80u >> bit);
    }
    previous = byte & 1;
  }
  return true;
}

bool CCodec_FaxChangeList::Grow() {
  // Doubling stops at INT_MAX, after which GrowTo refuses any capacity not above the current one.
  return GrowTo(capacity_ ? (capacity_ > INT_MAX / 2 ? INT_MAX : capacity_ * 2) : 256);
}

bool CCodec_FaxChangeList::GrowTo(int capacity) {
  if (capacity <= capacity_) return false;
  auto* bigger = static_cast<int*>(
      QX_ReallocateArray(changes_, static_cast<size_t>(capacity), sizeof(int), QX_ALLOC_QUIET));
  if (!bigger) return false;
  changes_ = bigger;
  capacity_ = capacity;
  return true;
}
