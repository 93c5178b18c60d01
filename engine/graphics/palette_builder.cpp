#include "graphics/palette_builder.h"

#include <cstring>

#include "graphics/dib_bitmap.h"

CQX_PaletteBuilder::CQX_PaletteBuilder() : m_KeyCount(0) {
  std::memset(m_Counts, 0, sizeof(m_Counts));
  std::memset(m_Keys, 0, sizeof(m_Keys));
  std::memset(m_Palette, 0, sizeof(m_Palette));
  std::memset(m_IndexOfKey, 0, sizeof(m_IndexOfKey));
}

// Hole-moving quicksort by count, keys carried along. The smaller side recurses so that the depth
// stays logarithmic; which side is sorted first does not change the result.
void CQX_PaletteBuilder::SortByCount(int lo, int hi) {
  while (lo < hi) {
    const uint32_t pivot_count = m_Counts[lo];
    const uint32_t pivot_key = m_Keys[lo];
    int i = lo, j = hi;
    while (i < j) {
      while (i < j && m_Counts[j] >= pivot_count) --j;
      if (i < j) {
        m_Counts[i] = m_Counts[j];
        m_Keys[i] = m_Keys[j];
        ++i;
      }
      while (i < j && m_Counts[i] <= pivot_count) ++i;
      if (i < j) {
        m_Counts[j] = m_Counts[i];
        m_Keys[j] = m_Keys[i];
        --j;
      }
    }
    m_Counts[i] = pivot_count;
    m_Keys[i] = pivot_key;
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
  std::memset(m_Counts, 0, sizeof(m_Counts));
  const int bytes_per_pixel = source->m_bpp / 8;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = source->GetScanline(src_top + row);
    if (!src) continue;
    src += (size_t)src_left * bytes_per_pixel;
    for (int x = 0; x < width; ++x, src += bytes_per_pixel)
      ++m_Counts[KeyOf(src[2], src[1], src[0])];
  }
  int n = 0;
  for (int key = 0; key < 4096; ++key) {
    if (m_Counts[key]) {
      m_Counts[n] = m_Counts[key];
      m_Keys[n] = (uint32_t)key;
      ++n;
    }
  }
  m_KeyCount = n;
  SortByCount(0, n - 1);
  for (int j = 0; j < 256; ++j) {
    const int position = n - 1 - j;
    const int key = position >= 0 ? (int)m_Keys[position] : 0;
    m_Palette[j] = 0xFF000000 | ColorOfKey(key);
    m_IndexOfKey[key] = (uint8_t)j;
  }
  for (int position = 0; position <= n - 257; ++position) {
    const int key = (int)m_Keys[position];
    const uint32_t color = ColorOfKey(key);
    const int r = (int)(color >> 16) & 0xFF, g = (int)(color >> 8) & 0xFF, b = (int)color & 0xFF;
    int best = 1000000, best_index = 0;
    for (int j = 0; j < 256; ++j) {
      const int dr = r - (int)((m_Palette[j] >> 16) & 0xFF);
      const int dg = g - (int)((m_Palette[j] >> 8) & 0xFF);
      const int db = b - (int)(m_Palette[j] & 0xFF);
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < best) {
        best = distance;
        best_index = j;
      }
    }
    m_IndexOfKey[key] = (uint8_t)best_index;
  }
}

void CQX_PaletteBuilder::WriteIndices(const CQX_DIBSource* source, int src_left, int src_top,
                                      int width, int height, uint8_t* dest, int dest_pitch) const {
  const int bytes_per_pixel = source->m_bpp / 8;
  for (int row = 0; row < height; ++row, dest += dest_pitch) {
    const uint8_t* src = source->GetScanline(src_top + row);
    if (!src) continue;
    src += (size_t)src_left * bytes_per_pixel;
    for (int x = 0; x < width; ++x, src += bytes_per_pixel)
      dest[x] = m_IndexOfKey[KeyOf(src[2], src[1], src[0])];
  }
}
