#ifndef GRAPHICS_PALETTE_BUILDER_H_
#define GRAPHICS_PALETTE_BUILDER_H_

#include <cstdint>

#include "graphics/base_deps.h"

class CQX_DIBSource;

// Quantises 24 or 32 bpp RGB pixels into 256 colours over 12-bit colour keys, most frequent first.
class CQX_PaletteBuilder : public CQX_Object {
 public:
  CQX_PaletteBuilder();
  // Counts the region's keys and builds the palette and the key-to-index map.
  void Build(const CQX_DIBSource* source, int src_left, int src_top, int width, int height);
  // Writes the index of every pixel of the region.
  void WriteIndices(const CQX_DIBSource* source, int src_left, int src_top, int width, int height,
                    uint8_t* dest, int dest_pitch) const;
  const uint32_t* GetPalette() const { return palette_; }
  int GetKeyCount() const { return key_count_; }

  static int KeyOf(int r, int g, int b) { return ((r >> 4) << 8) | (g & 0xF0) | (b >> 4); }
  static uint32_t ColorOfKey(int key) {
    return static_cast<uint32_t>(((key >> 4) & 0xF0) << 16) |
           static_cast<uint32_t>((key & 0xF0) << 8) | static_cast<uint32_t>((key << 4) & 0xFF);
  }

 private:
  void SortByCount(int lo, int hi);

  uint32_t counts_[4096];
  uint32_t keys_[4096];
  uint32_t palette_[256];
  uint8_t index_of_key_[4096];
  int key_count_;
};

#endif  // GRAPHICS_PALETTE_BUILDER_H_
