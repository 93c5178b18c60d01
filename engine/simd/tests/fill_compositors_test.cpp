/*
 * Checks the mask, palette and rectangle fill compositors made by QXHAL_CreateCompositor against
 * the graphics engine's scalar members, once per runnable kernel level forced by LevelTest. Each
 * row is copied into a "want" buffer and run through the member. The original goes through the
 * compositor's Load call, then Run, then the Store call that matches its class, and each of these
 * must return 1. Whole vectors are compared, including the guard bytes that RandomRow appends, so
 * a write past the row fails the test as surely as a wrong pixel. Two fixed-data tests pin down
 * bit order, byte order and the need for an alpha row.
 */
#include "simd/fill_compositors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"
#include "simd/tests/compositor_test_rows.h"

namespace {

using namespace qxhal_test;

// What a class's destination looks like.
enum Dest { kMask, kGray, kGraya, kArgb, kRgba, kRgb };

// One mask compositor class: its factory index, whether the mask packs one bit per pixel (true) or
// one byte per pixel, its destination layout, and the member it must match.
struct MaskFamily {
  const char* name;
  int index;
  bool bits;
  Dest dest;
  QX_RowCompositeFunc reference;
};

const MaskFamily kMaskFamilies[] = {
    {"BitMask2Graya", 33, true, kGraya, QX_CompositeRow_BitMask2Graya},
    {"BitMask2Gray", 34, true, kGray, QX_CompositeRow_BitMask2Gray},
    {"BitMask2Mask", 35, true, kMask, QX_CompositeRow_BitMask2Mask},
    {"BitMask2Argb", 36, true, kArgb, QX_CompositeRow_BitMask2Argb},
    {"BitMask2Argb_RgbByteOrder", 37, true, kArgb, QX_CompositeRow_BitMask2Argb_RgbByteOrder},
    {"BitMask2Rgb", 38, true, kRgb, QX_CompositeRow_BitMask2Rgb},
    {"BitMask2Rgb_RgbByteOrder", 39, true, kRgb, QX_CompositeRow_BitMask2Rgb_RgbByteOrder},
    {"ByteMask2Mask", 40, false, kMask, QX_CompositeRow_ByteMask2Mask},
    {"ByteMask2Graya", 41, false, kGraya, QX_CompositeRow_ByteMask2Graya},
    {"ByteMask2Gray", 42, false, kGray, QX_CompositeRow_ByteMask2Gray},
    {"ByteMask2Argb", 43, false, kArgb, QX_CompositeRow_ByteMask2Argb},
    {"ByteMask2Rgba", 44, false, kRgba, QX_CompositeRow_ByteMask2Rgba},
    {"ByteMask2Argb_RgbByteOrder", 45, false, kArgb, QX_CompositeRow_ByteMask2Argb_RgbByteOrder},
    {"ByteMask2Rgb", 46, false, kRgb, QX_CompositeRow_ByteMask2Rgb},
    {"ByteMask2Rgb_RgbByteOrder", 47, false, kRgb, QX_CompositeRow_ByteMask2Rgb_RgbByteOrder},
};

// Destination bytes per pixel to try for a layout. Rgb runs with both 3 and 4, Rgba uses 3 with a
// separate alpha row, and gray and mask layouts use 1.
std::vector<int> DestSizes(Dest d) {
  switch (d) {
    case kArgb: return {4};
    case kRgba: return {3};
    case kRgb: return {3, 4};
    default: return {1};
  }
}

// Graya and Rgba keep destination alpha in a separate row, while Argb keeps it in byte 3 of each
// pixel.
bool HasAlphaRow(Dest d) { return d == kGraya || d == kRgba; }

// Classes with an alpha row must be stored through StoreRowDestAlpha; StoreRow returns 0 for them,
// as StoreNeedsTheAlphaRowOfItsClass shows.
int Store(CQXHAL_SIMDContext* c, Dest d, uint8_t* dest, uint8_t* dest_alpha) {
  return HasAlphaRow(d) ? c->StoreRowDestAlpha(dest, dest_alpha) : c->StoreRow(dest);
}

class FillCompositorTest : public LevelTest {};

// Every mask class, mode, destination size and width, three rows per compositor (without clip,
// with clip, without again), against the graphics engine's mask members.
TEST_P(FillCompositorTest, MaskClassesMatchScalarMembers) {
  // The seed depends on the level, so each level sees its own rows, yet every run of a level is
  // repeatable.
  std::mt19937 rng(31 + GetParam());
  for (const MaskFamily& f : kMaskFamilies)
    for (int mode = 0; mode <= 24; ++mode) {
      // Gray and mask destinations ignore the mode: a few suffice.
      if (f.dest <= kGraya && mode != 0 && mode != 1 && mode != 24) continue;
      for (int dest_Bpp : DestSizes(f.dest))
        for (int width : kWidths) {
          const size_t w = static_cast<size_t>(width);
          // One compositor serves all three rows, so state left over from one row, such as the
          // clip of row 1, would show up in row 2.
          CompositorHolder h(QXHAL_CreateCompositor(f.index, mode, width, 1, dest_Bpp, nullptr));
          ASSERT_NE(h.c, nullptr) << f.name;
          for (int row = 0; row < 3; ++row) {
            const bool with_clip = row == 1;
            // Bit masks start at a random bit offset of 0 to 13. The w / 8 + 3 mask bytes cover
            // it: with width 7 and offset 13, bits 13 to 19 fall in bytes 1 and 2 of a three-byte
            // row.
            const int src_left = f.bits ? static_cast<int>(rng() % 14) : 0;
            const std::vector<uint8_t> mask = RandomRow(rng, f.bits ? w / 8 + 3 : w);
            const std::vector<uint8_t> clip = RandomRow(rng, w);
            // Destination and alpha start as random bytes, guard bytes included, so a byte that
            // the compositor should leave alone is unlikely to match by chance.
            std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp), alpha = RandomRow(rng, w);
            if (row == 2) {
              // An opaque destination, where the alpha rules take their shortcut.
              std::fill(alpha.begin(), alpha.begin() + width, 255);
              if (f.dest == kArgb)
                for (size_t i = 0; i < w; ++i) dest[i * 4 + 3] = 255;
            }
            // The copies are taken before either side runs, so the member and the compositor start
            // from identical bytes.
            std::vector<uint8_t> want = dest, want_alpha = alpha;
            // EdgyByte makes 0 and 255 common for the fill alpha, gray and colour, so the
            // early-out branches of the rules are exercised.
            const int fill_alpha = EdgyByte(rng), gray = EdgyByte(rng);
            const int red = EdgyByte(rng), green = EdgyByte(rng), blue = EdgyByte(rng);
            const uint8_t* k = with_clip ? clip.data() : nullptr;

            // Mask and palette sources have no source bytes per pixel: the default stays.
            QX_RowArgs args = qxhal_test::MemberArgs(
                want.data(), mask.data(), width, mode, QX_RowArgs().src_Bpp, dest_Bpp, k, nullptr,
                HasAlphaRow(f.dest) ? want_alpha.data() : nullptr);
            args.src_left = src_left;
            args.mask_alpha = fill_alpha;
            args.mask_gray = gray;
            // The member reads its colour as blue, green, red in mask_color[0..2], while
            // LoadMaskRow takes red, green, blue; both sides get the same colour.
            args.mask_color[0] = static_cast<uint8_t>(blue);
            args.mask_color[1] = static_cast<uint8_t>(green);
            args.mask_color[2] = static_cast<uint8_t>(red);
            f.reference(args);

            // A class without an alpha row gets null on both sides.
            uint8_t* da = HasAlphaRow(f.dest) ? alpha.data() : nullptr;
            ASSERT_EQ(h.c->LoadMaskRow(mask.data(), dest.data(), k, da, gray, fill_alpha, src_left,
                                       red, green, blue),
                      1);
            ASSERT_EQ(h.c->Run(), 1);
            ASSERT_EQ(Store(h.c, f.dest, dest.data(), da), 1);
            const std::string where = std::string(f.name) + " mode " + std::to_string(mode) +
                                      " dest " + std::to_string(dest_Bpp) + " row " +
                                      std::to_string(row) + " width " + std::to_string(width);
            ASSERT_EQ(dest, want) << where;
            ASSERT_EQ(alpha, want_alpha) << where;
          }
        }
    }
}

// One palette compositor class. one_bit selects a 1-bit source addressed by src_left, against an
// 8-bit index per pixel.
struct PaletteFamily {
  const char* name;
  int index;
  bool one_bit;
  bool gray;       // gray palette and destination
  bool rgb_order;  // loaded by LoadPaletteRgbRowByteOrder
  Dest dest;
  QX_RowCompositeFunc reference;
};

const PaletteFamily kPaletteFamilies[] = {
    {"1bppPal2Graya", 49, true, true, false, kGraya, QX_CompositeRow_1bppPal2Graya},
    {"1bppPal2Gray", 50, true, true, false, kGray, QX_CompositeRow_1bppPal2Gray},
    {"1bppRgb2Argb_NoBlend", 51, true, false, false, kArgb, QX_CompositeRow_1bppPal2Argb},
    {"1bppRgb2Argb_NoBlend_RgbByteOrder", 52, true, false, true, kArgb,
     QX_CompositeRow_1bppPal2Argb_RgbByteOrder},
    {"1bppRgb2Rgba_NoBlend", 53, true, false, false, kRgba, QX_CompositeRow_1bppPal2Rgba},
    {"1bppRgb2Rgb_NoBlend", 54, true, false, false, kRgb, QX_CompositeRow_1bppPal2Rgb},
    {"1bppRgb2Rgb_NoBlend_RgbByteOrder", 55, true, false, true, kRgb,
     QX_CompositeRow_1bppPal2Rgb_RgbByteOrder},
    {"8bppPal2Graya", 56, false, true, false, kGraya, QX_CompositeRow_8bppPal2Graya},
    {"8bppPal2Gray", 57, false, true, false, kGray, QX_CompositeRow_8bppPal2Gray},
    {"8bppRgb2Argb_NoBlend", 58, false, false, false, kArgb, QX_CompositeRow_8bppPal2Argb},
    {"8bppRgb2Argb_NoBlend_RgbByteOrder", 59, false, false, true, kArgb,
     QX_CompositeRow_8bppPal2Argb_RgbByteOrder},
    {"8bppRgb2Rgba_NoBlend", 60, false, false, false, kRgba, QX_CompositeRow_8bppPal2Rgba},
    {"8bppRgb2Rgb_NoBlend", 61, false, false, false, kRgb, QX_CompositeRow_8bppPal2Rgb},
    {"8bppRgb2Rgb_NoBlend_RgbByteOrder", 62, false, false, true, kRgb,
     QX_CompositeRow_8bppPal2Rgb_RgbByteOrder},
};

// Every palette class with and without palette, clip and source alpha, against the members.
TEST_P(FillCompositorTest, PaletteClassesMatchScalarMembers) {
  std::mt19937 rng(97 + GetParam());
  for (const PaletteFamily& f : kPaletteFamilies) {
    // Gray palettes blend in every mode; colour palettes always composite as Normal.
    std::vector<int> modes = {0};
    if (f.gray)
      for (int mode = 1; mode <= 24; ++mode) modes.push_back(mode);
    // Codes above Luminosity keep the backdrop gray, as Hue, Saturation and Color do.
    if (f.gray)
      for (int mode : {25, 26, 100, 255}) modes.push_back(mode);
    for (int mode : modes)
      for (int dest_Bpp : DestSizes(f.dest))
        for (bool with_palette : {false, true})
          for (bool with_src_alpha : {false, true}) {
            // Source alpha is tried only for 8-bit families that are not red-first; the byte-order
            // loader takes no alpha rows at all.
            if (with_src_alpha && (f.one_bit || f.rgb_order)) continue;
            for (int width : kWidths) {
              const size_t w = static_cast<size_t>(width);
              CompositorHolder h(
                  QXHAL_CreateCompositor(f.index, mode, width, 1, dest_Bpp, nullptr));
              ASSERT_NE(h.c, nullptr) << f.name;
              for (int row = 0; row < 3; ++row) {
                const bool with_clip = row == 1;
                const int src_left = f.one_bit ? static_cast<int>(rng() % 14) : 0;
                const std::vector<uint8_t> src = RandomRow(rng, f.one_bit ? w / 8 + 3 : w);
                const std::vector<uint8_t> clip = RandomRow(rng, w), src_alpha = RandomRow(rng, w);
                std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp), alpha = RandomRow(rng, w);
                std::vector<uint8_t> want = dest, want_alpha = alpha;
                // The compositor reads the colour palette as 256 32-bit entries, and the member
                // reads the same bytes through a byte table copied by memcpy, so both see
                // identical entries.
                std::vector<uint32_t> colours(256);
                std::vector<uint8_t> grays = RandomRow(rng, 256), table(256 * 4);
                for (uint32_t& c : colours) c = static_cast<uint32_t>(rng());
                memcpy(table.data(), colours.data(), table.size());
                const uint8_t* k = with_clip ? clip.data() : nullptr;
                const uint8_t* sa = with_src_alpha ? src_alpha.data() : nullptr;

                QX_RowArgs args = qxhal_test::MemberArgs(
                    want.data(), src.data(), width, mode, QX_RowArgs().src_Bpp, dest_Bpp, k, sa,
                    HasAlphaRow(f.dest) ? want_alpha.data() : nullptr);
                args.src_left = src_left;
                // Without a palette both sides get null; with one, gray families get the 256-byte
                // gray table and colour families the byte copy of the colours.
                args.palette = with_palette ? (f.gray ? grays.data() : table.data()) : nullptr;
                f.reference(args);

                uint8_t* da = HasAlphaRow(f.dest) ? alpha.data() : nullptr;
                const uint32_t* pal = with_palette ? colours.data() : nullptr;
                int loaded;
                // Each kind of family has its own loader: gray palettes with alpha rows, red-first
                // colour palettes without them, and other colour palettes with both.
                if (f.gray)
                  loaded = h.c->LoadPaletteGrayRow(src.data(), dest.data(), k, da, sa,
                                                   with_palette ? grays.data() : nullptr, src_left);
                else if (f.rgb_order)
                  loaded =
                      h.c->LoadPaletteRgbRowByteOrder(src.data(), dest.data(), k, pal, src_left);
                else
                  loaded =
                      h.c->LoadPaletteRgbRow(src.data(), dest.data(), k, da, sa, pal, src_left);
                ASSERT_EQ(loaded, 1);
                ASSERT_EQ(h.c->Run(), 1);
                ASSERT_EQ(Store(h.c, f.dest, dest.data(), da), 1);
                const std::string where = std::string(f.name) + " mode " + std::to_string(mode) +
                                          " dest " + std::to_string(dest_Bpp) + " palette " +
                                          std::to_string(with_palette) + " alpha " +
                                          std::to_string(with_src_alpha) + " row " +
                                          std::to_string(row) + " width " + std::to_string(width);
                ASSERT_EQ(dest, want) << where;
                ASSERT_EQ(alpha, want_alpha) << where;
              }
            }
          }
  }
}

// The rectangle fill: with alpha, A = union(alpha, da) and the colour merged by alpha * 255 / A
// (a transparent pixel takes the colour and alpha); without, a plain merge by alpha and opaque
// fourth bytes.
void RectReference(const uint8_t* colour, uint8_t* dest, uint8_t* dest_alpha, bool has_alpha,
                   int alpha, int width, int bpp) {
  // Example with alpha: alpha 128 over back 128 gives result 128 + 128 - 64 = 192 and ratio 128 *
  // 255 / 192 = 170, so each channel becomes (d * 85 + colour * 170) / 255. Integer division
  // truncates.
  for (int i = 0; i < width; ++i) {
    uint8_t* d = dest + i * bpp;
    // Without alpha, alpha 255 copies the colour and alpha 0 leaves the channels as they are;
    // 4-byte pixels also get an opaque fourth byte.
    if (!has_alpha) {
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>((d[c] * (255 - alpha) + colour[c] * alpha) / 255);
      if (bpp == 4) d[3] = 255;
      continue;
    }
    // 4-byte pixels keep their alpha in byte 3; 3-byte pixels keep it in the separate alpha row.
    uint8_t& back = bpp == 4 ? d[3] : dest_alpha[i];
    const int result = alpha + back - alpha * back / 255;
    // When back is 0, ratio 255 copies the colour, even when alpha is also 0. When alpha is 0 over
    // a non-zero back, the pixel stays unchanged and result equals back.
    const int ratio = back == 0 ? 255 : (alpha == 0 ? 0 : alpha * 255 / result);
    for (int c = 0; c < 3; ++c)
      d[c] = static_cast<uint8_t>((d[c] * (255 - ratio) + colour[c] * ratio) / 255);
    back = static_cast<uint8_t>(result);
  }
}

// Rectangle fill is class 48. Rows 0 and 2 carry alpha and rows 1 and 3 do not, alternating on one
// compositor. StoreRowDestAlpha is used for every row, and the alpha row is compared even when
// only byte 3 or nothing should change it.
TEST_P(FillCompositorTest, RectangleFill) {
  std::mt19937 rng(5 + GetParam());
  for (int dest_Bpp : {3, 4})
    for (int width : kWidths) {
      const size_t w = static_cast<size_t>(width);
      CompositorHolder h(QXHAL_CreateCompositor(48, 0, width, 4, dest_Bpp, nullptr));
      ASSERT_NE(h.c, nullptr);
      for (int row = 0; row < 4; ++row) {
        const bool has_alpha = row % 2 == 0;
        const uint8_t colour[3] = {EdgyByte(rng), EdgyByte(rng), EdgyByte(rng)};
        const int alpha = EdgyByte(rng);
        std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp), dest_alpha = RandomRow(rng, w);
        std::vector<uint8_t> want = dest, want_alpha = dest_alpha;
        RectReference(colour, want.data(), want_alpha.data(), has_alpha, alpha, width, dest_Bpp);
        ASSERT_EQ(h.c->LoadRectRow(colour, dest.data(), dest_alpha.data(), has_alpha, 0, alpha), 1);
        ASSERT_EQ(h.c->Run(), 1);
        ASSERT_EQ(h.c->StoreRowDestAlpha(dest.data(), dest_alpha.data()), 1);
        ASSERT_EQ(dest, want) << dest_Bpp << " " << width << " " << row;
        ASSERT_EQ(dest_alpha, want_alpha) << dest_Bpp << " " << width << " " << row;
      }
    }
}

// One instance of each fixture test per level that RunnableIsas finds usable, named by IsaName.
INSTANTIATE_TEST_SUITE_P(Isa, FillCompositorTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

TEST(FillCompositors, BitOffsetsAndByteOrder) {
  // Source left 5, width 3: bits 2, 1 and 0 of the first byte paint all three pixels; red lands
  // in byte 0 of a red-first row and in byte 2 of an ordinary one.
  const uint8_t mask[2] = {0x07, 0x00};
  // Class 36 writes an ordinary Argb row and class 37 a red-first one.
  for (int index : {36, 37}) {
    std::vector<uint8_t> dest(3 * 4, 0);
    // An opaque destination with fill alpha 255 makes every painted pixel take the colour exactly,
    // with alpha still 255.
    for (int i = 0; i < 3; ++i) dest[i * 4 + 3] = 255;
    CompositorHolder h(QXHAL_CreateCompositor(index, 0, 3, 1, 4, nullptr));
    ASSERT_NE(h.c, nullptr);
    ASSERT_EQ(h.c->LoadMaskRow(mask, dest.data(), nullptr, nullptr, 0, 255, 5, 255, 0, 0), 1);
    ASSERT_EQ(h.c->Run(), 1);
    ASSERT_EQ(h.c->StoreRow(dest.data()), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dest[i * 4 + (index == 37 ? 0 : 2)], 255) << index;
      EXPECT_EQ(dest[i * 4 + 3], 255) << index;
    }
  }
}

// ByteMask2Graya (41) needs its destination alpha row at load and at store.
TEST(FillCompositors, StoreNeedsTheAlphaRowOfItsClass) {
  std::vector<uint8_t> dest(16, 1), alpha(16, 0), mask(16, 255);
  CompositorHolder h(QXHAL_CreateCompositor(41, 0, 16, 1, 1, nullptr));
  ASSERT_NE(h.c, nullptr);
  // Loading without the alpha row is refused with 0; the retry with the row succeeds.
  EXPECT_EQ(h.c->LoadMaskRow(mask.data(), dest.data(), nullptr, nullptr, 9, 255, 0, 0, 0, 0), 0);
  ASSERT_EQ(h.c->LoadMaskRow(mask.data(), dest.data(), nullptr, alpha.data(), 9, 255, 0, 0, 0, 0),
            1);
  ASSERT_EQ(h.c->Run(), 1);
  // StoreRow fails for this class, and the StoreRowDestAlpha that follows still writes the row. A
  // full-coverage mask with fill alpha 255 and gray 9 then turns every pixel to 9 with alpha 255.
  EXPECT_EQ(h.c->StoreRow(dest.data()), 0);
  EXPECT_EQ(h.c->StoreRowDestAlpha(dest.data(), alpha.data()), 1);
  EXPECT_EQ(dest, std::vector<uint8_t>(16, 9));
  EXPECT_EQ(alpha, std::vector<uint8_t>(16, 255));
}

}  // namespace
