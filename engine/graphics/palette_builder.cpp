/*
 * Builds a 256-colour palette from a region of a 24 or 32 bpp DIB, then maps each pixel of the
 * region to a palette index. Both steps reduce a pixel to a 12-bit key made of the top four bits
 * of each channel. Build must run before WriteIndices, which reads the key-to-index map that Build
 * leaves.
 */
#include "graphics/palette_builder.h"

#include <cstring>

#include "graphics/dib_bitmap.h"

CQX_PaletteBuilder::CQX_PaletteBuilder() : key_count_(0) {
  std::memset(counts_, 0, sizeof(counts_));
  std::memset(keys_, 0, sizeof(keys_));
  std::memset(palette_, 0, sizeof(palette_));
  std::memset(index_of_key_, 0, sizeof(index_of_key_));
}

// Hole-moving quicksort by count, keys carried along. The smaller side recurses so that the depth
// stays logarithmic; which side is sorted first does not change the result.
void CQX_PaletteBuilder::SortByCount(int lo, int hi) {
  while (lo < hi) {
    const uint32_t pivot_count = counts_[lo];
    const uint32_t pivot_key = keys_[lo];
    int i = lo, j = hi;
    while (i < j) {
      while (i < j && counts_[j] >= pivot_count) --j;
      if (i < j) {
        counts_[i] = counts_[j];
        keys_[i] = keys_[j];
        ++i;
      }
      while (i < j && counts_[i] <= pivot_count) ++i;
      if (i < j) {
        counts_[j] = counts_[i];
        keys_[j] = keys_[i];
        --j;
      }
    }
    counts_[i] = pivot_count;
    keys_[i] = pivot_key;
    if (i - lo < hi - i) {
      SortByCount(lo, i - 1);
      lo = i + 1;
    } else {
      SortByCount(i + 1, hi);
      hi = i - 1;
    }
  }
}

void CQX_PaletteBuilder::Build(const CQX_DIBSource* source, int src_left, int src_top, int width,
                               int height) {
  // Red is read from byte 2 and blue from byte 0; rows whose scanline is null are skipped.
  std::memset(counts_, 0, sizeof(counts_));
  const int bytes_per_pixel = source->bpp / 8;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = source->GetScanline(src_top + row);
    if (!src) continue;
    src += static_cast<size_t>(src_left) * bytes_per_pixel;
    for (int x = 0; x < width; ++x, src += bytes_per_pixel)
      ++counts_[KeyOf(src[2], src[1], src[0])];
  }
  // Packs the nonzero counts to the front in key order; since n never exceeds key, no count is
  // overwritten before it is read.
  int n = 0;
  for (int key = 0; key < 4096; ++key) {
    if (counts_[key]) {
      counts_[n] = counts_[key];
      keys_[n] = static_cast<uint32_t>(key);
      ++n;
    }
  }
  key_count_ = n;
  SortByCount(0, n - 1);
  // The 256 most frequent keys, taken from the end of the ascending sort, become slots 0 to 255.
  // When there are fewer keys, the remaining slots get key 0's colour, which is opaque black.
  for (int j = 0; j < 256; ++j) {
    const int position = n - 1 - j;
    const int key = position >= 0 ? static_cast<int>(keys_[position]) : 0;
    palette_[j] = 0xFF000000 | ColorOfKey(key);
    index_of_key_[key] = static_cast<uint8_t>(j);
  }
  // Each key beyond the top 256 maps to the slot nearest in squared RGB distance, with the first
  // slot winning ties. Example: with 300 keys, positions 0 to 43 are remapped.
  for (int position = 0; position <= n - 257; ++position) {
    const int key = static_cast<int>(keys_[position]);
    const uint32_t color = ColorOfKey(key);
    const int r = static_cast<int>(color >> 16) & 0xFF, g = static_cast<int>(color >> 8) & 0xFF,
              b = static_cast<int>(color) & 0xFF;
    int best = 1000000, best_index = 0;
    for (int j = 0; j < 256; ++j) {
      const int dr = r - static_cast<int>((palette_[j] >> 16) & 0xFF);
      const int dg = g - static_cast<int>((palette_[j] >> 8) & 0xFF);
      const int db = b - static_cast<int>(palette_[j] & 0xFF);
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < best) {
        best = distance;
        best_index = j;
      }
    }
    index_of_key_[key] = static_cast<uint8_t>(best_index);
  }
}

void CQX_PaletteBuilder::WriteIndices(const CQX_DIBSource* source, int src_left, int src_top,
                                      int width, int height, uint8_t* dest, int dest_pitch) const {
  const int bytes_per_pixel = source->bpp / 8;
  // dest advances by its pitch even on skipped rows, so output rows stay aligned with source rows.
  for (int row = 0; row < height; ++row, dest += dest_pitch) {
    const uint8_t* src = source->GetScanline(src_top + row);
    if (!src) continue;
    src += static_cast<size_t>(src_left) * bytes_per_pixel;
    for (int x = 0; x < width; ++x, src += bytes_per_pixel)
      dest[x] = index_of_key_[KeyOf(src[2], src[1], src[0])];
  }
}
