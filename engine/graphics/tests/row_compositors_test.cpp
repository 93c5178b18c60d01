/*
 * Checks the row compositors, which composite one row of source pixels onto a destination row
 * through a QX_RowArgs bundle. Most tests run a specialised member and QX_CompositeRow_General on
 * identical copies of random rows and compare the results. RandomRows builds the inputs,
 * RunAgainstGeneral drives one member through each blend code, and ExpectSameRows compares while
 * ignoring colour under a fully transparent result. Other tests use worked single pixels, expected
 * tables from blend_expected.h, and equivalence between CMYK, mask or paletted sources and the RGB
 * or ARGB members run on pre-converted pixels. Each test seeds its own mt19937, so a failure
 * repeats exactly.
 */
#include "graphics/row_compositors.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blend_mode.h"
#include "graphics/dib_convert.h"

namespace {

// Blend codes that RunAgainstGeneral and the mask-source test loop over; the mask test compares
// ARGB destinations only for codes up to 20.
const int kBlends[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 21, 22, 23, 24};
// Row width for the random-row tests; 97 is not a multiple of 2, 4, 8 or 16, so a member that
// works in blocks also meets a leftover tail.
const int kWidth = 97;

// Colour pixels are interleaved in dest and src; clip, dest_alpha and src_alpha hold one byte per
// pixel and are passed only when a member takes separate alpha rows.
struct Rows {
  std::vector<uint8_t> dest, src, clip, dest_alpha, src_alpha;
};

// Rows of random pixels with every alpha and clip value likely and some exact 0 and 255 values.
Rows RandomRows(std::mt19937& rng, int dest_bpp, int src_bpp, bool dest_alpha_never_zero) {
  // rng() % 300 gives 0..299. With extremes, 256..277 become 0 and 278..299 become 255, so each
  // extreme has 23 chances in 300 instead of 1. Without extremes, v & 255 folds 256..299 onto
  // 0..43.
  auto byte = [&rng](bool extremes) {
    const int v = static_cast<int>(rng() % 300);
    if (extremes && v >= 256) return v < 278 ? 0 : 255;
    return v & 255;
  };
  Rows r;
  r.dest.resize(static_cast<size_t>(kWidth) * dest_bpp);
  r.src.resize(static_cast<size_t>(kWidth) * src_bpp);
  for (auto& v : r.dest) v = static_cast<uint8_t>(byte(true));
  for (auto& v : r.src) v = static_cast<uint8_t>(byte(true));
  for (int i = 0; i < kWidth; ++i) {
    r.clip.push_back(static_cast<uint8_t>(byte(true)));
    int da = byte(true);
    // Members flagged transparent_backdrop_differs leave alpha 0 on a transparent backdrop where
    // the general path does not, so their backdrop alpha is redrawn from 1..255.
    if (dest_alpha_never_zero && da == 0) da = 1 + static_cast<int>(rng() % 255);
    r.dest_alpha.push_back(static_cast<uint8_t>(da));
    r.src_alpha.push_back(static_cast<uint8_t>(byte(true)));
  }
  // The same rule for alpha stored in byte 3 of a 4-byte destination pixel; 7 is just a nonzero
  // value.
  if (dest_alpha_never_zero && dest_bpp == 4) {
    for (int i = 0; i < kWidth; ++i)
      if (r.dest[4 * i + 3] == 0) r.dest[4 * i + 3] = 7;
  }
  return r;
}

// Compares two destination rows pixel by pixel; a pixel both leave fully transparent may differ
// in colour, which nothing can see.
void ExpectSameRows(const std::vector<uint8_t>& want, const std::vector<uint8_t>& want_alpha,
                    const std::vector<uint8_t>& got, const std::vector<uint8_t>& got_alpha,
                    int step, int channels, int alpha_kind, const std::string& what) {
  // Alpha comes from byte 3 for in-pixel alpha, from the separate row for ROW, and is 255
  // otherwise; step is the pixel stride and channels the colour bytes compared. A mismatch in
  // alpha always fails, while colour is skipped where the expected alpha is 0.
  for (int i = 0; i < kWidth; ++i) {
    int wa = 255, ga = 255;
    if (alpha_kind == QX_ROWALPHA_IN_PIXEL) {
      wa = want[i * step + 3];
      ga = got[i * step + 3];
    } else if (alpha_kind == QX_ROWALPHA_ROW) {
      wa = want_alpha[i];
      ga = got_alpha[i];
    }
    ASSERT_EQ(wa, ga) << what << " alpha of pixel " << i;
    if (wa == 0) continue;
    for (int c = 0; c < channels; ++c)
      ASSERT_EQ(want[i * step + c], got[i * step + c]) << what << " pixel " << i << " byte " << c;
  }
}

// dest_kind and src_kind say where each side keeps its alpha; clip selects passing a clip row;
// normal_only limits the comparison to blend 0.
struct MemberCase {
  const char* name;
  QX_RowCompositeFunc func;
  int dest_kind;  // QX_RowAlphaKind
  int src_kind;
  bool clip;
  bool normal_only;
  bool transparent_backdrop_differs;  // the member keeps a transparent backdrop's alpha at 0
};

// Compares one member with the general path for every blend code in kBlends, using fresh random
// rows each time. dest_Bpp and src_Bpp always carry the bytes per pixel of the layout without
// alpha, whatever the alpha kind.
void RunAgainstGeneral(const MemberCase& m, bool cmyk, bool order, int dest_opaque_bpp,
                       int src_opaque_bpp, std::mt19937& rng) {
  // The real stride: CMYK pixels are always 4 bytes; an RGB pixel is 4 bytes with in-pixel alpha,
  // 3 with a separate alpha row, and otherwise the given opaque size.
  auto step = [cmyk](int kind, int opaque) {
    if (cmyk) return 4;
    return kind == QX_ROWALPHA_IN_PIXEL ? 4 : kind == QX_ROWALPHA_ROW ? 3 : opaque;
  };
  const int ds = step(m.dest_kind, dest_opaque_bpp), ss = step(m.src_kind, src_opaque_bpp);
  for (int blend : kBlends) {
    if (m.normal_only && blend != 0) continue;
    Rows want = RandomRows(rng, ds, ss, m.transparent_backdrop_differs);
    // got starts as a byte copy of want, so both calls read the same inputs; each call then writes
    // only into its own copy.
    Rows got = want;
    QX_RowArgs a;
    a.width = kWidth;
    a.blend = blend;
    a.dest_Bpp = dest_opaque_bpp;
    a.src_Bpp = src_opaque_bpp;
    a.dest = want.dest.data();
    a.src = want.src.data();
    a.clip = m.clip ? want.clip.data() : nullptr;
    a.dest_alpha = m.dest_kind == QX_ROWALPHA_ROW ? want.dest_alpha.data() : nullptr;
    a.src_alpha = m.src_kind == QX_ROWALPHA_ROW ? want.src_alpha.data() : nullptr;
    // The general path takes the colour space, the byte order and both alpha kinds as parameters,
    // which the member encodes in its own name.
    QX_CompositeRow_General(a, cmyk, order, m.dest_kind, m.src_kind);
    a.dest = got.dest.data();
    a.src = got.src.data();
    a.clip = m.clip ? got.clip.data() : nullptr;
    a.dest_alpha = m.dest_kind == QX_ROWALPHA_ROW ? got.dest_alpha.data() : nullptr;
    a.src_alpha = m.src_kind == QX_ROWALPHA_ROW ? got.src_alpha.data() : nullptr;
    m.func(a);
    ExpectSameRows(want.dest, want.dest_alpha, got.dest, got.dest_alpha, ds, cmyk ? 4 : 3,
                   m.dest_kind,
                   std::string(m.name) + " blend " + std::to_string(blend) + " bpp " +
                       std::to_string(ds) + "/" + std::to_string(ss));
  }
}

const int IN_PIXEL = QX_ROWALPHA_IN_PIXEL, ROW = QX_ROWALPHA_ROW, NONE = QX_ROWALPHA_NONE;

// Each RGB member runs with 3- and 4-byte destinations and sources in all four pairings, in the
// default byte order.
TEST(RowCompositorsTest, RgbMembersMatchTheGeneralPath) {
  const MemberCase cases[] = {
      {"Argb2Argb", QX_CompositeRow_Argb2Argb, IN_PIXEL, IN_PIXEL, false, false, false},
      {"Argb2Argb clip", QX_CompositeRow_Argb2Argb, IN_PIXEL, IN_PIXEL, true, false, false},
      {"Argb2Argb rows", QX_CompositeRow_Argb2Argb, ROW, ROW, true, false, false},
      {"Argb2Argb src row", QX_CompositeRow_Argb2Argb, IN_PIXEL, ROW, false, false, false},
      {"Argb2Argb dest row", QX_CompositeRow_Argb2Argb, ROW, IN_PIXEL, true, false, false},
      {"Rgb2Argb_Blend_NoClip", QX_CompositeRow_Rgb2Argb_Blend_NoClip, IN_PIXEL, NONE, false, false,
       false},
      {"Rgb2Argb_Blend_NoClip row", QX_CompositeRow_Rgb2Argb_Blend_NoClip, ROW, NONE, false, false,
       false},
      {"Rgb2Argb_Blend_Clip", QX_CompositeRow_Rgb2Argb_Blend_Clip, IN_PIXEL, NONE, true, false,
       true},
      {"Rgb2Argb_Blend_Clip row", QX_CompositeRow_Rgb2Argb_Blend_Clip, ROW, NONE, true, false,
       true},
      {"Rgb2Argb_NoBlend_NoClip", QX_CompositeRow_Rgb2Argb_NoBlend_NoClip, IN_PIXEL, NONE, false,
       true, false},
      {"Rgb2Argb_NoBlend_Clip", QX_CompositeRow_Rgb2Argb_NoBlend_Clip, ROW, NONE, true, true,
       false},
      {"Argb2Rgb_Blend", QX_CompositeRow_Argb2Rgb_Blend, NONE, IN_PIXEL, false, false, false},
      {"Argb2Rgb_Blend clip row", QX_CompositeRow_Argb2Rgb_Blend, NONE, ROW, true, false, false},
      {"Argb2Rgb_NoBlend", QX_CompositeRow_Argb2Rgb_NoBlend, NONE, IN_PIXEL, true, true, false},
      {"Rgb2Rgb_Blend_NoClip", QX_CompositeRow_Rgb2Rgb_Blend_NoClip, NONE, NONE, false, false,
       false},
      {"Rgb2Rgb_Blend_Clip", QX_CompositeRow_Rgb2Rgb_Blend_Clip, NONE, NONE, true, false, false},
      {"Rgb2Rgb_NoBlend_NoClip", QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip, NONE, NONE, false, true,
       false},
      {"Rgb2Rgb_NoBlend_Clip", QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, NONE, NONE, true, true, false},
  };
  std::mt19937 rng(4131);
  for (const MemberCase& m : cases) {
    for (int dest_bpp : {3, 4})
      for (int src_bpp : {3, 4}) RunAgainstGeneral(m, false, false, dest_bpp, src_bpp, rng);
  }
}

// Byte-order members run with order set, and only with 3-byte destinations and 4-byte sources.
TEST(RowCompositorsTest, RgbByteOrderMembersMatchTheGeneralPath) {
  const MemberCase cases[] = {
      {"Argb2Argb", QX_CompositeRow_Argb2Argb_RgbByteOrder, IN_PIXEL, IN_PIXEL, true, false, false},
      {"Rgb2Argb_Blend_NoClip", QX_CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder, IN_PIXEL, NONE,
       false, false, false},
      {"Rgb2Argb_Blend_Clip", QX_CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder, IN_PIXEL, NONE,
       true, false, true},
      {"Rgb2Argb_NoBlend_NoClip", QX_CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder, IN_PIXEL,
       NONE, false, true, false},
      {"Rgb2Argb_NoBlend_Clip", QX_CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder, IN_PIXEL, NONE,
       true, true, false},
      {"Argb2Rgb_Blend", QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder, NONE, IN_PIXEL, true, false,
       false},
      {"Argb2Rgb_NoBlend", QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder, NONE, IN_PIXEL, false,
       true, false},
      {"Rgb2Rgb_Blend_NoClip", QX_CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder, NONE, NONE, false,
       false, false},
      {"Rgb2Rgb_Blend_Clip", QX_CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder, NONE, NONE, true,
       false, false},
      {"Rgb2Rgb_NoBlend_NoClip", QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder, NONE, NONE,
       false, true, false},
      {"Rgb2Rgb_NoBlend_Clip", QX_CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder, NONE, NONE, true,
       true, false},
  };
  std::mt19937 rng(4132);
  for (const MemberCase& m : cases) RunAgainstGeneral(m, false, true, 3, 4, rng);
}

// CMYK pixels are always 4 bytes, so alpha for the "a" formats can only live in a separate row.
TEST(RowCompositorsTest, CmykMembersMatchTheGeneralPath) {
  const MemberCase cases[] = {
      {"Cmyka2Cmyka", QX_CompositeRow_Cmyka2Cmyka, ROW, ROW, false, false, false},
      {"Cmyka2Cmyka clip", QX_CompositeRow_Cmyka2Cmyka, ROW, ROW, true, false, false},
      {"Cmyk2Cmyka_Blend_NoClip", QX_CompositeRow_Cmyk2Cmyka_Blend_NoClip, ROW, NONE, false, false,
       false},
      {"Cmyk2Cmyka_Blend_Clip", QX_CompositeRow_Cmyk2Cmyka_Blend_Clip, ROW, NONE, true, false,
       true},
      {"Cmyk2Cmyka_NoBlend_NoClip", QX_CompositeRow_Cmyk2Cmyka_NoBlend_NoClip, ROW, NONE, false,
       true, false},
      {"Cmyk2Cmyka_NoBlend_Clip", QX_CompositeRow_Cmyk2Cmyka_NoBlend_Clip, ROW, NONE, true, true,
       false},
      {"Cmyka2Cmyk_Blend", QX_CompositeRow_Cmyka2Cmyk_Blend, NONE, ROW, true, false, false},
      {"Cmyka2Cmyk_NoBlend", QX_CompositeRow_Cmyka2Cmyk_NoBlend, NONE, ROW, false, true, false},
      {"Cmyk2Cmyk_Blend_NoClip", QX_CompositeRow_Cmyk2Cmyk_Blend_NoClip, NONE, NONE, false, false,
       false},
      {"Cmyk2Cmyk_Blend_Clip", QX_CompositeRow_Cmyk2Cmyk_Blend_Clip, NONE, NONE, true, false,
       false},
      {"Cmyk2Cmyk_NoBlend_NoClip", QX_CompositeRow_Cmyk2Cmyk_NoBlend_NoClip, NONE, NONE, false,
       true, false},
      {"Cmyk2Cmyk_NoBlend_Clip", QX_CompositeRow_Cmyk2Cmyk_NoBlend_Clip, NONE, NONE, true, true,
       false},
  };
  std::mt19937 rng(4133);
  for (const MemberCase& m : cases) RunAgainstGeneral(m, true, false, 4, 4, rng);
}

// A transparent backdrop under the blending clip member takes the colour but keeps alpha 0.
// The Normal-mode members skip or copy blocks of transparent or opaque source pixels and take
// the rest branch-free; every byte must still be the general path's. Rows of long runs with short
// ramps at widths around the blocks, every (backdrop, source) alpha pair, each layout.
TEST(RowCompositorsTest, NormalRunsMatchTheGeneralPathByteForByte) {
  // dest_bpp applies only when the destination keeps no alpha; Argb2Rgb is tried over both 4- and
  // 3-byte pixels.
  struct Layout {
    const char* name;
    QX_RowCompositeFunc func;
    int dest_kind, src_kind;
    bool clip;
    int dest_bpp;  // of a destination without alpha
  };
  const Layout layouts[] = {
      {"Argb2Argb", QX_CompositeRow_Argb2Argb, IN_PIXEL, IN_PIXEL, false, 4},
      {"Argb2Argb clip", QX_CompositeRow_Argb2Argb, IN_PIXEL, IN_PIXEL, true, 4},
      {"Argb2Argb rows", QX_CompositeRow_Argb2Argb, ROW, ROW, true, 4},
      {"Argb2Argb dest row", QX_CompositeRow_Argb2Argb, ROW, IN_PIXEL, false, 4},
      {"Argb2Argb src row", QX_CompositeRow_Argb2Argb, IN_PIXEL, ROW, false, 4},
      {"Argb2Rgb32", QX_CompositeRow_Argb2Rgb_NoBlend, NONE, IN_PIXEL, false, 4},
      {"Argb2Rgb32 clip", QX_CompositeRow_Argb2Rgb_NoBlend, NONE, IN_PIXEL, true, 4},
      {"Argb2Rgb24", QX_CompositeRow_Argb2Rgb_NoBlend, NONE, IN_PIXEL, false, 3},
      {"Argb2Rgb src row", QX_CompositeRow_Argb2Rgb_NoBlend, NONE, ROW, true, 3},
  };
  // Alphas of a row: runs of 0 and 255 of 1 to 40 pixels joined by ramps of 0 to 3 pixels, or
  // (pattern 1) all 65536 pairs of destination and source alpha.
  std::mt19937 rng(2121);
  // Alternates runs of 1..40 fully opaque or fully transparent bytes with 0..3 random bytes,
  // starting on either kind at random, then trims the result to width. The clip row is built the
  // same way.
  auto run_alphas = [&rng](int width) {
    std::vector<uint8_t> v;
    bool opaque = rng() % 2 != 0;
    while (static_cast<int>(v.size()) < width) {
      for (int k = 1 + static_cast<int>(rng() % 40); k > 0; --k) v.push_back(opaque ? 255 : 0);
      for (int k = static_cast<int>(rng() % 4); k > 0; --k)
        v.push_back(static_cast<uint8_t>(rng() % 256));
      opaque = !opaque;
    }
    v.resize(static_cast<size_t>(width));
    return v;
  };
  auto step = [](int kind, int bpp) { return kind == IN_PIXEL ? 4 : kind == ROW ? 3 : bpp; };
  for (const Layout& l : layouts) {
    // Widths sit just under, at and just over multiples of 8, 16, 32 and 64; 65536 is the
    // every-pair row.
    for (int width : {1, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 129, 200, 65536}) {
      const bool every_pair = width == 65536;
      const int ds = step(l.dest_kind, l.dest_bpp), ss = step(l.src_kind, 4);
      std::vector<uint8_t> dest(static_cast<size_t>(width) * ds),
          src(static_cast<size_t>(width) * ss), clip = run_alphas(width);
      for (auto& b : dest) b = static_cast<uint8_t>(rng());
      for (auto& b : src) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> dest_alpha = run_alphas(width), src_alpha = run_alphas(width);
      // Pixel i gets destination alpha i >> 8 and source alpha i & 255. Pixel 513 therefore pairs
      // destination 2 with source 1, and each of the 65536 pairs occurs once.
      if (every_pair) {
        for (int i = 0; i < width; ++i) {
          dest_alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(i >> 8);
          src_alpha[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        }
      }
      // In-pixel layouts copy the alpha rows into byte 3, so both alpha kinds see the same
      // patterns.
      if (l.dest_kind == IN_PIXEL)
        for (int i = 0; i < width; ++i)
          dest[static_cast<size_t>(i) * 4 + 3] = dest_alpha[static_cast<size_t>(i)];
      if (l.src_kind == IN_PIXEL)
        for (int i = 0; i < width; ++i)
          src[static_cast<size_t>(i) * 4 + 3] = src_alpha[static_cast<size_t>(i)];
      // The expected copies are taken before either call; src is shared because both calls only
      // read it.
      std::vector<uint8_t> want = dest, want_alpha = dest_alpha;
      QX_RowArgs a;
      a.width = width;
      a.dest_Bpp = l.dest_bpp;
      a.src_Bpp = 4;
      a.src = src.data();
      a.clip = l.clip ? clip.data() : nullptr;
      a.src_alpha = l.src_kind == ROW ? src_alpha.data() : nullptr;
      a.dest = want.data();
      a.dest_alpha = l.dest_kind == ROW ? want_alpha.data() : nullptr;
      QX_CompositeRow_General(a, false, false, l.dest_kind, l.src_kind);
      a.dest = dest.data();
      a.dest_alpha = l.dest_kind == ROW ? dest_alpha.data() : nullptr;
      l.func(a);
      const std::string what = std::string(l.name) + " width " + std::to_string(width);
      // Unlike ExpectSameRows, this demands every byte, including colour under transparent results
      // and the alpha row.
      ASSERT_EQ(want, dest) << what;
      ASSERT_EQ(want_alpha, dest_alpha) << what;
    }
  }
}

// ARGB over ARGB and over 32-bit RGB take whole blocks of opaque or transparent source pixels in
// one step and pad the row's last pixels into a block. Source alpha patterns that land exactly on,
// across and just off those blocks, over backdrops with transparent pixels, must give the general
// path's bytes, whatever the row's width and wherever in the caller's row it starts.
TEST(RowCompositorsTest, BlockShortcutsMatchTheGeneralPath) {
  // Gives the source alpha from the pixel's index relative to the row start; pixels before the
  // start get negative indices.
  struct Pattern {
    const char* name;
    uint8_t (*alpha)(int i);  // source alpha of pixel i
  };
  // For example, "runs of 8 off by 3" makes pixels 0..4 opaque, 5..12 transparent and 13..20
  // opaque, so no run lines up with a multiple of 8.
  const Pattern patterns[] = {
      {"all opaque", [](int) -> uint8_t { return 255; }},
      {"all transparent", [](int) -> uint8_t { return 0; }},
      {"blocks alternating", [](int i) -> uint8_t { return (i / 8) % 2 ? 255 : 0; }},
      {"runs of 8 off by 3", [](int i) -> uint8_t { return ((i + 3) / 8) % 2 ? 0 : 255; }},
      {"one edge pixel per block", [](int i) -> uint8_t { return i % 8 == 5 ? 128 : 255; }},
      {"one edge pixel in clear", [](int i) -> uint8_t { return i % 8 == 7 ? 1 : 0; }},
      {"almost opaque", [](int i) -> uint8_t { return i % 3 ? 255 : 254; }},
  };
  struct Layout {
    const char* name;
    QX_RowCompositeFunc func;
    int dest_kind;
  };
  const Layout layouts[] = {
      {"Argb2Argb", QX_CompositeRow_Argb2Argb, IN_PIXEL},
      {"Argb2Rgb32", QX_CompositeRow_Argb2Rgb_NoBlend, NONE},
  };
  std::mt19937 rng(2107);
  for (const Layout& l : layouts) {
    for (const Pattern& p : patterns) {
      // A start of 3 places the row three pixels into the buffers. Since the whole buffers are
      // compared, any write before the row, or past its last pixel while filling a block, shows
      // up.
      for (int width : {1, 5, 8, 9, 16, 23, 24, 25, 69}) {
        for (int start : {0, 3}) {
          const size_t n = static_cast<size_t>(start + width) * 4;
          std::vector<uint8_t> dest(n), src(n);
          for (auto& b : dest) b = static_cast<uint8_t>(rng());
          for (auto& b : src) b = static_cast<uint8_t>(rng());
          // Every third backdrop pixel transparent, a few opaque.
          for (size_t i = 0; i < n / 4; ++i) {
            // Where both rules hit, as at i = 15, the later assignment wins and the pixel is
            // opaque.
            if (i % 3 == 0) dest[i * 4 + 3] = 0;
            if (i % 7 == 1) dest[i * 4 + 3] = 255;
            src[i * 4 + 3] = p.alpha(static_cast<int>(i) - start);
          }
          std::vector<uint8_t> want = dest;
          QX_RowArgs a;
          a.width = width;
          a.dest_Bpp = 4;
          a.src_Bpp = 4;
          a.src = src.data() + start * 4;
          a.dest = want.data() + start * 4;
          QX_CompositeRow_General(a, false, false, l.dest_kind, IN_PIXEL);
          a.dest = dest.data() + start * 4;
          l.func(a);
          ASSERT_EQ(want, dest) << l.name << ", " << p.name << ", width " << width << ", start "
                                << start;
        }
      }
    }
  }
}

// Multiply with clip 200 over a backdrop of alpha 0 is expected to take the source colour 50,60,70
// and leave alpha at 0, the case that transparent_backdrop_differs covers.
TEST(RowCompositorsTest, BlendClipOverTransparentKeepsAlphaZero) {
  uint8_t dest[4] = {1, 2, 3, 0};
  const uint8_t src[3] = {50, 60, 70};
  const uint8_t clip[1] = {200};
  QX_RowArgs a;
  a.dest = dest;
  a.src = src;
  a.width = 1;
  a.blend = QX_BLEND_MULTIPLY;
  a.clip = clip;
  QX_CompositeRow_Rgb2Argb_Blend_Clip(a);
  EXPECT_EQ(dest[0], 50);
  EXPECT_EQ(dest[1], 60);
  EXPECT_EQ(dest[2], 70);
  EXPECT_EQ(dest[3], 0);
}

// Worked values behind the cases: clip 128 scales source alpha 200 to 200 x 128 / 255 = 100. In
// the 50% case, green is (100 x 85 + 0 x 170) / 255 = 33 and red is (100 x 85 + 255 x 170) / 255 =
// 203. Multiply gives 100 x 128 / 255 = 50.
TEST(RowCompositorsTest, CentralRuleHandValues) {
  struct Case {
    uint8_t dest[4];
    uint8_t src[4];
    int blend;
    int clip;  // -1 for none
    uint8_t want[4];
  } cases[] = {
      // Transparent backdrop: copy with the source alpha, whatever the mode, even alpha 0.
      {{9, 9, 9, 0}, {10, 20, 30, 0}, QX_BLEND_MULTIPLY, -1, {10, 20, 30, 0}},
      {{9, 9, 9, 0}, {10, 20, 30, 200}, QX_BLEND_SCREEN, 128, {10, 20, 30, 100}},
      // Source alpha 0 over a visible backdrop: untouched.
      {{9, 8, 7, 6}, {10, 20, 30, 0}, 0, -1, {9, 8, 7, 6}},
      // Opaque source, Normal: exact copy.
      {{9, 8, 7, 255}, {10, 20, 30, 255}, 0, -1, {10, 20, 30, 255}},
      // b = 128, s = 128: a = 128 + 128 - 64 = 192, r = 128 x 255 / 192 = 170;
      // blue: (100 x 85 + 200 x 170) / 255 = 166.
      {{100, 100, 100, 128}, {200, 0, 255, 128}, 0, -1, {166, 33, 203, 192}},
      // Multiply, b = 255, s = 255: the channel is the blended value.
      {{100, 200, 50, 255}, {128, 255, 0, 255}, QX_BLEND_MULTIPLY, -1, {50, 200, 0, 255}},
      // Blend code 15 acts as Normal.
      {{100, 100, 100, 128}, {200, 0, 255, 128}, 15, -1, {166, 33, 203, 192}},
  };
  for (const Case& c : cases) {
    uint8_t dest[4] = {c.dest[0], c.dest[1], c.dest[2], c.dest[3]};
    // With no clip the byte is never read, because a null clip pointer is passed instead.
    const uint8_t clip[1] = {static_cast<uint8_t>(c.clip < 0 ? 0 : c.clip)};
    QX_RowArgs a;
    a.dest = dest;
    a.src = c.src;
    a.width = 1;
    a.blend = c.blend;
    a.clip = c.clip < 0 ? nullptr : clip;
    QX_CompositeRow_Argb2Argb(a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dest[i], c.want[i]) << "byte " << i;
  }
}

// Width 0 must leave the destination untouched for each of the five members; dest is checked again
// after every call.
TEST(RowCompositorsTest, ZeroWidthChangesNothing) {
  uint8_t dest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t src[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  QX_RowArgs a;
  a.dest = dest;
  a.src = src;
  a.width = 0;
  for (QX_RowCompositeFunc f :
       {QX_CompositeRow_Argb2Argb, QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip, QX_CompositeRow_Rgb2Mask,
        QX_CompositeRow_Rgb2Gray, QX_CompositeRow_Cmyk2Cmyk_NoBlend_NoClip}) {
    f(a);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dest[i], i + 1);
  }
}

// CMYK sources onto RGB equal the RGB members run on the converted pixels.
TEST(RowCompositorsTest, CmykSourcesOntoRgbConvertFirst) {
  // Each case pairs a CMYK-source member with the RGB member it should match, and says which alpha
  // rows and clip it takes.
  struct Case {
    const char* name;
    QX_RowCompositeFunc cmyk;
    QX_RowCompositeFunc rgb;
    bool dest_alpha;
    bool src_alpha;
    bool clip;
  } cases[] = {
      {"Cmyka2Argb", QX_CompositeRow_Cmyka2Argb, QX_CompositeRow_Argb2Argb, true, true, true},
      {"Cmyk2Argb_Blend", QX_CompositeRow_Cmyk2Argb_Blend, QX_CompositeRow_Rgb2Argb_Blend_NoClip,
       true, false, false},
      {"Cmyk2Argb_Blend clip", QX_CompositeRow_Cmyk2Argb_Blend, QX_CompositeRow_Rgb2Argb_Blend_Clip,
       true, false, true},
      {"Cmyk2Argb_NoBlend", QX_CompositeRow_Cmyk2Argb_NoBlend,
       QX_CompositeRow_Rgb2Argb_NoBlend_NoClip, true, false, false},
      {"Cmyk2Argb_NoBlend clip", QX_CompositeRow_Cmyk2Argb_NoBlend,
       QX_CompositeRow_Rgb2Argb_NoBlend_Clip, true, false, true},
      {"Cmyka2Rgb_Blend", QX_CompositeRow_Cmyka2Rgb_Blend, QX_CompositeRow_Argb2Rgb_Blend, false,
       true, true},
      {"Cmyka2Rgb_NoBlend", QX_CompositeRow_Cmyka2Rgb_NoBlend, QX_CompositeRow_Argb2Rgb_NoBlend,
       false, true, false},
      {"Cmyk2Rgb_Blend", QX_CompositeRow_Cmyk2Rgb_Blend, QX_CompositeRow_Rgb2Rgb_Blend_NoClip,
       false, false, false},
      {"Cmyk2Rgb_Blend clip", QX_CompositeRow_Cmyk2Rgb_Blend, QX_CompositeRow_Rgb2Rgb_Blend_Clip,
       false, false, true},
      {"Cmyk2Rgb_NoBlend", QX_CompositeRow_Cmyk2Rgb_NoBlend, QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip,
       false, false, false},
      {"Cmyk2Rgb_NoBlend clip", QX_CompositeRow_Cmyk2Rgb_NoBlend,
       QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, false, false, true},
  };
  std::mt19937 rng(4134);
  for (const Case& c : cases) {
    for (int blend : {0, 1, 9, 22}) {
      // Destinations get 3-byte pixels, with the alpha in a separate row where used, and sources
      // get 4-byte CMYK pixels.
      Rows rows = RandomRows(rng, 3, 4, false);
      Rows want = rows;
      std::vector<uint8_t> converted(static_cast<size_t>(kWidth) * 3),
          cache(static_cast<size_t>(kWidth) * 4 + 4);
      // Red goes to byte 2 and blue to byte 0 of each converted pixel, the byte order of the
      // 3-byte rows here.
      for (int i = 0; i < kWidth; ++i) {
        const uint8_t* s = &rows.src[4 * i];
        QX_CmykToRgbBytes(s[0], s[1], s[2], s[3], &converted[3 * i + 2], &converted[3 * i + 1],
                          &converted[3 * i]);
      }
      QX_RowArgs a;
      a.width = kWidth;
      a.blend = blend;
      // The RGB reference reads the 3-byte converted row; the CMYK member then reads the 4-byte
      // originals and gets a cache buffer of kWidth x 4 + 4 bytes.
      a.src_Bpp = 3;
      a.dest_Bpp = 3;
      a.clip = c.clip ? rows.clip.data() : nullptr;
      a.src_alpha = c.src_alpha ? rows.src_alpha.data() : nullptr;
      a.dest_alpha = c.dest_alpha ? want.dest_alpha.data() : nullptr;
      a.dest = want.dest.data();
      a.src = converted.data();
      c.rgb(a);
      a.dest_alpha = c.dest_alpha ? rows.dest_alpha.data() : nullptr;
      a.dest = rows.dest.data();
      a.src = rows.src.data();
      a.src_Bpp = 4;
      a.cache = cache.data();
      c.cmyk(a);
      EXPECT_EQ(rows.dest, want.dest) << c.name << " blend " << blend;
      EXPECT_EQ(rows.dest_alpha, want.dest_alpha) << c.name << " blend " << blend;
    }
  }
}

}  // namespace

#include "blend_expected.h"

namespace {

// The central rule against numpy, for every blend code, with a clip row.
TEST(RowCompositorsTest, CentralRuleMatchesNumpy) {
  // Each blend code restarts from a fresh copy of kCentralDest, because the member writes in
  // place.
  for (size_t m = 0; m < sizeof(kCentralModes) / sizeof(kCentralModes[0]); ++m) {
    std::vector<uint8_t> dest(kCentralDest, kCentralDest + 4 * kCentralCount);
    QX_RowArgs a;
    a.dest = dest.data();
    a.src = kCentralSrc;
    a.width = kCentralCount;
    a.blend = kCentralModes[m];
    a.clip = kCentralClip;
    QX_CompositeRow_Argb2Argb(a);
    for (int i = 0; i < 4 * kCentralCount; ++i)
      ASSERT_EQ(dest[i], kCentralWant[m][i]) << "blend " << kCentralModes[m] << " byte " << i;
  }
}

}  // namespace

namespace {

// Fills only the pointers and width; every other field keeps QX_RowArgs's own initial value.
QX_RowArgs Args(uint8_t* dest, const uint8_t* src, int width) {
  QX_RowArgs a;
  a.dest = dest;
  a.src = src;
  a.width = width;
  return a;
}

// The source pixel is 4 bytes with alpha 255 in byte 3. A dest_alpha of -1 passes no alpha row,
// and a want_alpha of -1 skips the alpha check. Multiply with 200 gives 200 x 159 / 255 = 124;
// clip 0 leaves the destination as it was.
TEST(RowCompositorsTest, GrayMembersHandValues) {
  // Gray of blue 100, green 150, red 200 is (6000 + 8850 + 1100) / 100 = 159.
  const uint8_t src[4] = {100, 150, 200, 255};
  struct Case {
    QX_RowCompositeFunc func;
    int blend;
    int clip;  // -1 none
    int dest, dest_alpha;
    int want, want_alpha;
  } cases[] = {
      {QX_CompositeRow_Rgb2Gray, 0, -1, 50, -1, 159, -1},
      // merge(50, 159, 128) = (50 x 127 + 159 x 128) / 255 = 104.
      {QX_CompositeRow_Rgb2Gray, 0, 128, 50, -1, 104, -1},
      {QX_CompositeRow_Rgb2Gray, QX_BLEND_MULTIPLY, -1, 200, -1, 200 * 159 / 255, -1},
      {QX_CompositeRow_Rgb2Gray, QX_BLEND_COLOR, -1, 50, -1, 50, -1},
      {QX_CompositeRow_Rgb2Gray, QX_BLEND_LUMINOSITY, -1, 50, -1, 159, -1},
      {QX_CompositeRow_Argb2Gray, 0, 0, 50, -1, 50, -1},
      // Transparent backdrop takes the gray (not the blended value) with the coverage.
      {QX_CompositeRow_Argb2Graya, QX_BLEND_MULTIPLY, 100, 7, 0, 159, 100},
      // b = 128, s = 255: a = 255, r = 255: the blended gray.
      {QX_CompositeRow_Argb2Graya, QX_BLEND_MULTIPLY, -1, 200, 128, 200 * 159 / 255, 255},
      // Blended opaque source over a transparent backdrop: gray written, alpha stays 0.
      {QX_CompositeRow_Rgb2Graya, QX_BLEND_SCREEN, 200, 7, 0, 159, 0},
      {QX_CompositeRow_Rgb2Graya, 0, 0, 7, 30, 7, 30},
      {QX_CompositeRow_Rgb2Graya, 0, -1, 7, 30, 159, 255},
  };
  for (const Case& c : cases) {
    uint8_t dest[1] = {static_cast<uint8_t>(c.dest)},
            alpha[1] = {static_cast<uint8_t>(c.dest_alpha < 0 ? 0 : c.dest_alpha)};
    const uint8_t clip[1] = {static_cast<uint8_t>(c.clip < 0 ? 0 : c.clip)};
    QX_RowArgs a = Args(dest, src, 1);
    a.blend = c.blend;
    a.src_Bpp = 4;
    a.clip = c.clip < 0 ? nullptr : clip;
    a.dest_alpha = c.dest_alpha < 0 ? nullptr : alpha;
    c.func(a);
    EXPECT_EQ(dest[0], c.want);
    if (c.want_alpha >= 0) {
      EXPECT_EQ(alpha[0], c.want_alpha);
    }
  }
}

// Argb2Mask reads byte 3 as coverage: 0 with 100 gives 100, and 100 with 100 gives 200 - 39 = 161.
// Alpha 0 leaves 9.
TEST(RowCompositorsTest, MaskMembersHandValues) {
  uint8_t dest[3] = {0, 100, 9};
  const uint8_t argb[12] = {0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 0};
  QX_CompositeRow_Argb2Mask(Args(dest, argb, 3));
  EXPECT_EQ(dest[0], 100);
  EXPECT_EQ(dest[1], 100 + 100 - 10000 / 255);
  EXPECT_EQ(dest[2], 9);

  uint8_t opaque[3] = {0, 100, 9};
  // Rgb2Mask treats every source pixel as fully covering, so each result becomes 255 whatever the
  // old value.
  QX_CompositeRow_Rgb2Mask(Args(opaque, argb, 3));
  EXPECT_EQ(opaque[0], 255);
  EXPECT_EQ(opaque[2], 255);
  const uint8_t clip[3] = {0, 100, 255};
  // a keeps pointers into opaque, so resetting its bytes afterwards still affects the next call.
  QX_RowArgs a = Args(opaque, argb, 3);
  opaque[0] = 50;
  opaque[1] = 100;
  opaque[2] = 9;
  a.clip = clip;
  // Clip 0 leaves 50, clip 100 over 100 gives 161 as above, and clip 255 gives 255.
  QX_CompositeRow_Rgb2Mask(a);
  EXPECT_EQ(opaque[0], 50);
  EXPECT_EQ(opaque[1], 161);
  EXPECT_EQ(opaque[2], 255);
}

// Mask 128 at mask_alpha 255 gives 255 x 128 / 255 = 128. Adding clip 128 gives 128 x 128 / 255 =
// 64.25, truncated to 64.
TEST(RowCompositorsTest, ByteMaskCoverageTruncatesTwice) {
  const uint8_t mask[1] = {128}, clip[1] = {128};
  uint8_t dest[1] = {0};
  QX_RowArgs a = Args(dest, mask, 1);
  a.mask_alpha = 255;
  QX_CompositeRow_ByteMask2Mask(a);
  EXPECT_EQ(dest[0], 128);
  dest[0] = 0;
  a.clip = clip;
  QX_CompositeRow_ByteMask2Mask(a);
  EXPECT_EQ(dest[0], 64);
}

// Mask sources behave as an Argb source of the mask colour whose alpha is the coverage.
TEST(RowCompositorsTest, MaskSourcesMatchTheArgbMembers) {
  std::mt19937 rng(4135);
  for (int blend : kBlends) {
    Rows rows = RandomRows(rng, 4, 1, false);
    // One byte more than the row's bits, since reading starts 3 bits in through src_left.
    std::vector<uint8_t> bits((kWidth + 7) / 8 + 1);
    for (auto& v : bits) v = static_cast<uint8_t>(rng());
    const int alpha = 1 + static_cast<int>(rng() % 255);
    const uint8_t color[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                              static_cast<uint8_t>(rng())};
    for (bool bit : {false, true}) {
      std::vector<uint8_t> expanded(static_cast<size_t>(kWidth) * 4);
      for (int i = 0; i < kWidth; ++i) {
        // The bit reference reads bit i + 3 counting from the most significant bit, so pixel 0
        // reads mask 0x10 of byte 0. The byte reference reads rows.src[i] with no offset, so
        // src_left is expected to shift only bit masks.
        const int m = bit ? ((bits[(i + 3) >> 3] >> (7 - ((i + 3) & 7))) & 1) * 255 : rows.src[i];
        expanded[4 * i] = color[0];
        expanded[4 * i + 1] = color[1];
        expanded[4 * i + 2] = color[2];
        expanded[4 * i + 3] = static_cast<uint8_t>(alpha * m / 255);
      }
      QX_RowArgs a;
      a.width = kWidth;
      a.blend = blend;
      a.src_Bpp = 4;
      a.dest_Bpp = 4;
      a.mask_alpha = alpha;
      for (int c = 0; c < 3; ++c) a.mask_color[c] = color[c];
      a.src_left = 3;

      // Onto Argb: the central rule for separable codes (non-separable ones skip the weighting).
      if (blend <= 20) {
        // ARGB destinations are compared only for codes up to 20, and through ExpectSameRows, so
        // colour under a transparent result may differ.
        std::vector<uint8_t> want = rows.dest, got = rows.dest;
        a.dest = want.data();
        a.src = expanded.data();
        QX_CompositeRow_Argb2Argb(a);
        a.dest = got.data();
        a.src = bit ? bits.data() : rows.src.data();
        (bit ? QX_CompositeRow_BitMask2Argb : QX_CompositeRow_ByteMask2Argb)(a);
        ExpectSameRows(want, want, got, got, 4, 3, QX_ROWALPHA_IN_PIXEL,
                       std::string(bit ? "bit" : "byte") + " Argb blend " + std::to_string(blend));
      }
      // Onto 32-bit RGB: the opaque-destination rule for every code.
      std::vector<uint8_t> want = rows.dest, got = rows.dest;
      // Only the three colour bytes are compared for 32-bit RGB destinations; byte 3 is left out.
      a.dest = want.data();
      a.src = expanded.data();
      QX_CompositeRow_Argb2Rgb_Blend(a);
      a.dest = got.data();
      a.src = bit ? bits.data() : rows.src.data();
      (bit ? QX_CompositeRow_BitMask2Rgb : QX_CompositeRow_ByteMask2Rgb)(a);
      for (int i = 0; i < kWidth; ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(want[4 * i + c], got[4 * i + c])
              << (bit ? "bit" : "byte") << " Rgb blend " << blend << " pixel " << i;
    }
  }
}

// 0x40 leaves pixel 0's bit 0x80 clear and sets pixel 1. With mask_alpha 255, pixel 1 gets the
// colour and alpha 255, and pixel 0 keeps its bytes.
TEST(RowCompositorsTest, BitMaskFastPathWritesTheColour) {
  uint8_t dest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t bits[1] = {0x40};  // pixel 1 set
  QX_RowArgs a = Args(dest, bits, 2);
  a.mask_alpha = 255;
  a.mask_color[0] = 10;
  a.mask_color[1] = 20;
  a.mask_color[2] = 30;
  QX_CompositeRow_BitMask2Argb(a);
  const uint8_t want[8] = {1, 2, 3, 4, 10, 20, 30, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dest[i], want[i]) << i;
  // Runs over the already-written row; the RGB-order member is expected to place 10 and 30 in
  // swapped positions.
  QX_CompositeRow_BitMask2Argb_RgbByteOrder(a);
  EXPECT_EQ(dest[4], 30);
  EXPECT_EQ(dest[6], 10);
}

// Paletted sources composite as Normal onto colour destinations; the gray members blend.
TEST(RowCompositorsTest, PalettedSourcesMatchTheArgbMembers) {
  std::mt19937 rng(4136);
  std::vector<uint8_t> palette(256 * 4);
  for (auto& v : palette) v = static_cast<uint8_t>(rng());
  // Sources are one palette index per pixel; palette entries are 4 bytes, of which expanded keeps
  // the first three.
  Rows rows = RandomRows(rng, 4, 1, false);
  std::vector<uint8_t> expanded(static_cast<size_t>(kWidth) * 3);
  for (int i = 0; i < kWidth; ++i)
    for (int c = 0; c < 3; ++c) expanded[3 * i + c] = palette[4 * rows.src[i] + c];
  struct Case {
    const char* name;
    QX_RowCompositeFunc pal;
    QX_RowCompositeFunc argb;
    bool src_alpha;
    bool dest_in_pixel;
  } cases[] = {
      {"8bppPal2Argb alpha", QX_CompositeRow_8bppPal2Argb, QX_CompositeRow_Argb2Argb, true, true},
      {"8bppPal2Argb", QX_CompositeRow_8bppPal2Argb, QX_CompositeRow_Rgb2Argb_NoBlend_Clip, false,
       true},
      {"8bppPal2Rgb alpha", QX_CompositeRow_8bppPal2Rgb, QX_CompositeRow_Argb2Rgb_NoBlend, true,
       false},
      {"8bppPal2Rgb", QX_CompositeRow_8bppPal2Rgb, QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, false,
       false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> want = rows.dest, got = rows.dest;
    QX_RowArgs a;
    a.width = kWidth;
    a.blend = QX_BLEND_MULTIPLY;  // ignored by the paletted members
    a.dest_Bpp = 4;
    a.src_Bpp = 3;
    a.clip = rows.clip.data();
    a.src_alpha = c.src_alpha ? rows.src_alpha.data() : nullptr;
    a.dest = want.data();
    a.src = expanded.data();
    // Without source alpha the paletted member keeps Multiply, to show that the code is ignored.
    // With source alpha both calls run at 0. The reference always gets 0 through b.
    if (!c.src_alpha) {
      a.src_alpha = nullptr;
    } else {
      a.blend = 0;
    }
    QX_RowArgs b = a;
    b.blend = 0;
    c.argb(b);
    a.dest = got.data();
    a.src = rows.src.data();
    a.palette = palette.data();
    c.pal(a);
    ExpectSameRows(want, want, got, got, 4, 3,
                   c.dest_in_pixel ? QX_ROWALPHA_IN_PIXEL : QX_ROWALPHA_NONE, c.name);
  }
  // 1-bit sources index with their bit, starting at the given bit.
  const uint8_t bits[1] = {0x20};
  uint8_t dest[6] = {0, 0, 0, 0, 0, 0};
  const uint8_t bw[8] = {1, 2, 3, 0, 200, 210, 220, 0};
  // src_left 1 makes pixel 0 read bit 0x40, which is clear (entry 0 = 1,2,3), and pixel 1 read bit
  // 0x20, which is set (entry 1 = 200,210,220); entries are 4 bytes apart.
  QX_RowArgs a = Args(dest, bits, 2);
  a.src_left = 1;
  a.palette = bw;
  QX_CompositeRow_1bppPal2Rgb(a);
  const uint8_t want[6] = {1, 2, 3, 200, 210, 220};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dest[i], want[i]) << i;

  // Onto gray the blend applies: Multiply of 200 by gray 100 is 78.
  const uint8_t gray_table[2] = {100, 0};
  const uint8_t zero_bits[1] = {0};
  uint8_t gray_dest[1] = {200};
  // 200 x 100 / 255 = 78.4, truncated to 78.
  QX_RowArgs g = Args(gray_dest, zero_bits, 1);
  g.palette = gray_table;
  g.blend = QX_BLEND_MULTIPLY;
  QX_CompositeRow_1bppPal2Gray(g);
  EXPECT_EQ(gray_dest[0], 78);
}

}  // namespace

namespace {

// CMYK blends in complemented space: the central rule on four channels against numpy.
TEST(RowCompositorsTest, CmykCentralRuleMatchesNumpy) {
  // Each of the blend codes 0..11 restarts from fresh copies of kCmykDest and kCmykDestAlpha, with
  // the alpha of both sides held in separate rows.
  for (int mode = 0; mode < 12; ++mode) {
    std::vector<uint8_t> dest(kCmykDest, kCmykDest + 4 * kCmykCount);
    std::vector<uint8_t> alpha(kCmykDestAlpha, kCmykDestAlpha + kCmykCount);
    QX_RowArgs a;
    a.dest = dest.data();
    a.src = kCmykSrc;
    a.width = kCmykCount;
    a.blend = mode;
    a.dest_alpha = alpha.data();
    a.src_alpha = kCmykSrcAlpha;
    QX_CompositeRow_Cmyka2Cmyka(a);
    for (int i = 0; i < kCmykCount; ++i) {
      ASSERT_EQ(alpha[i], kCmykWantAlpha[mode][i]) << "blend " << mode << " pixel " << i;
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(dest[4 * i + c], kCmykWant[mode][4 * i + c])
            << "blend " << mode << " pixel " << i << " channel " << c;
    }
  }
}

}  // namespace
