/*
 * Resamples pixel rows in two passes: the horizontal members weigh each destination column's
 * source pixels, with one member per pixel byte count, and the vertical member weighs byte i
 * across several rows. Each 16.16 sum becomes a clamped byte through QX_ColorSumByte.
 * QX_GetResampleRowMembers gives the SSE2 table when it is built and the processor allows it, and
 * this plain table otherwise.
 */
#include "graphics/resample_rows.h"

#include "simd/cpu_level.h"

namespace {

// Every channel is the weighted sum of its source bytes. The channel count and steps are fixed
// per instantiation, and enlarging takes two or four taps, so those loops have a fixed length.
template <int kChannels>
void HorzRow(const CQX_ResampleWeights& table, int left, int right, const uint8_t* src,
             size_t /*src_bytes*/, uint8_t* dest) {
  for (int col = left; col < right; ++col) {
    const QX_ResampleEntry* e = table.GetEntry(col);
    int sums[kChannels] = {};
    const int* w = e->weights;
    // The taps are contiguous pixels from e->start: with start 5 and three channels, reading
    // begins at byte 15.
    const uint8_t* pixel = src + static_cast<size_t>(e->start) * kChannels;
    // start and end are both inclusive, so start 5 and end 8 give 4 taps and take the fixed-length
    // loop.
    const int taps = e->end - e->start + 1;
    if (taps == 2) {
      for (int t = 0; t < 2; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kChannels + c];
    } else if (taps == 4) {
      for (int t = 0; t < 4; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kChannels + c];
    } else {
      for (int t = 0; t < taps; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kChannels + c];
    }
    // dest is packed from column left, so column left + 2 writes at byte 2 * kChannels.
    uint8_t* out = dest + static_cast<size_t>(col - left) * kChannels;
    for (int c = 0; c < kChannels; ++c) out[c] = QX_ColorSumByte(sums[c]);
  }
}

template <int kTaps>
void VertBytes(const int* w, const uint8_t* first_row, size_t pitch, int bytes, uint8_t* dest) {
  for (int i = 0; i < bytes; ++i) {
    int sum = 0;
    for (int t = 0; t < kTaps; ++t) sum += w[t] * first_row[t * pitch + i];
    dest[i] = QX_ColorSumByte(sum);
  }
}

void VertRow(const QX_ResampleEntry& entry, const uint8_t* first_row, size_t pitch, int bytes,
             uint8_t* dest) {
  const int taps = entry.end - entry.start + 1;
  if (taps == 2) return VertBytes<2>(entry.weights, first_row, pitch, bytes, dest);
  if (taps == 4) return VertBytes<4>(entry.weights, first_row, pitch, bytes, dest);
  for (int i = 0; i < bytes; ++i) {
    int sum = 0;
    for (int t = 0; t < taps; ++t) sum += entry.weights[t] * first_row[t * pitch + i];
    dest[i] = QX_ColorSumByte(sum);
  }
}

}  // namespace

const QX_ResampleRowMembers& QX_PlainResampleRowMembers() {
  // The entries follow QX_ResampleRowLayout's order: one, three and four bytes per pixel.
  static const QX_ResampleRowMembers kPlain = {{HorzRow<1>, HorzRow<3>, HorzRow<4>}, VertRow};
  return kPlain;
}

const QX_ResampleRowMembers& QX_GetResampleRowMembers() {
  // The static is initialised on the first call only, so the check runs once.
  static const QX_ResampleRowMembers* const chosen = [] {
    const QX_ResampleRowMembers* sse2 = QX_Sse2ResampleRowMembers();
    if (sse2 && QXHAL_CpuLevelAtLeast(QXHAL_CpuLevelFlag(3))) return sse2;
    return &QX_PlainResampleRowMembers();
  }();
  return *chosen;
}
