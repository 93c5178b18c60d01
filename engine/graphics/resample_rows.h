#ifndef GRAPHICS_RESAMPLE_ROWS_H_
#define GRAPHICS_RESAMPLE_ROWS_H_

#include <cstddef>
#include <cstdint>

#include "graphics/resample_engine.h"

// Sums are kept within the byte range so that rounded weights adding up beyond 1.0 (large
// shrink factors) or bicubic overshoot cannot wrap a byte.
inline int QX_ClampColorSum(int sum) { return sum < 0 ? 0 : (sum > 0xFF0000 ? 0xFF0000 : sum); }
inline uint8_t QX_ColorSumByte(int sum) {
  return static_cast<uint8_t>(QX_ClampColorSum(sum) >> 16);
}

// Pixel layouts of rows without alpha that the horizontal members below resample. Colour in
// 32 bits takes kResampleFour: its fourth byte is resampled along and dropped at the end.
enum QX_ResampleRowLayout : int {
  kResampleGray,  // 1 byte per pixel
  kResampleBgr,   // 3 bytes per pixel
  kResampleFour,  // 4 bytes per pixel
  kResampleLayoutCount,
};

// Horizontal pass of one row: destination columns left..right-1 of `table` into `dest` (packed
// from column left); `src_bytes` is how many bytes of `src` may be read.
using QX_ResampleHorzRow = void (*)(const CQX_ResampleWeights& table, int left, int right,
                                    const uint8_t* src, size_t src_bytes, uint8_t* dest);

// Vertical pass of one row: every byte i of `dest` (bytes of them) is the weighted sum of byte i
// of the rows entry.start..entry.end, the first of which is `first_row`, `pitch` bytes apart.
using QX_ResampleVertRow = void (*)(const QX_ResampleEntry& entry, const uint8_t* first_row,
                                    size_t pitch, int bytes, uint8_t* dest);

struct QX_ResampleRowMembers {
  QX_ResampleHorzRow horz[kResampleLayoutCount];
  QX_ResampleVertRow vert;
};

// The plain members, the reference that the vector ones reproduce byte for byte.
const QX_ResampleRowMembers& QX_PlainResampleRowMembers();
// The SSE2 members, or null where they are not built.
const QX_ResampleRowMembers* QX_Sse2ResampleRowMembers();
// The members the processor runs best, chosen once.
const QX_ResampleRowMembers& QX_GetResampleRowMembers();

#endif  // GRAPHICS_RESAMPLE_ROWS_H_
