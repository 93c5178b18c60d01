#include <gtest/gtest.h>

#include <vector>

#include "jpx/jk_line_buffer.h"
#include "jpx/kdr_line_ops.h"

namespace {

// A few lines of one store, created together.
struct LineSet {
  LineSet(std::initializer_list<std::pair<int, int>> specs) {  // (width, kind)
    for (auto spec : specs) {
      lines.emplace_back(new jk_line_buffer);
      int kind = spec.second;  // 0 short absolute, 1 short fixed, 2 int absolute, 3 float
      lines.back()->pre_create(&store, spec.first, kind == 0 || kind == 2, kind < 2);
    }
    EXPECT_TRUE(store.allocate());
    for (auto& l : lines) l->create();
  }
  jk_line_buffer& operator[](size_t i) { return *lines[i]; }
  jk_sample_store store;
  std::vector<std::unique_ptr<jk_line_buffer>> lines;
};

std::vector<int> Shorts(jk_line_buffer& l, int n) {
  return std::vector<int>(l.get_buf16(), l.get_buf16() + n);
}

TEST(KdrLineOpsTest, ReducesRatios) {
  struct Case {
    int n, d;
    bool ok;
    int rn, rd;
  } cases[] = {{6, 3, true, 2, 1}, {4, 6, true, 4, 6}, {0, 1, false, 0, 1}, {3, -1, false, 3, -1}};
  for (const Case& c : cases) {
    QX_INT32 n = c.n, d = c.d;
    EXPECT_EQ(kdr_reduce_ratio(n, d), c.ok);
    EXPECT_EQ(n, c.rn);
    EXPECT_EQ(d, c.rd);
  }
}

TEST(KdrLineOpsTest, RendersRegionsWithCeilingDivision) {
  jk_region comp;
  comp.pos = {-3, 5};
  comp.size = {4, 3};
  jk_region r = kdr_rendered_region(comp, {2, 3}, {1, 2});
  // Vertical N/D = 2/1: [-6, 2); horizontal 3/2 with bias 1: ceil(14/2) = 7 to ceil(23/2) = 12.
  EXPECT_EQ(r.pos.y, -6);
  EXPECT_EQ(r.size.y, 8);
  EXPECT_EQ(r.pos.x, 7);
  EXPECT_EQ(r.size.x, 5);
  jk_region a{{0, 0}, {4, 4}}, b{{2, 6}, {4, 4}};
  jk_region i = kdr_intersection(a, b);
  EXPECT_EQ(i.size.y, 2);
  EXPECT_EQ(i.size.x, 0);
}

TEST(KdrLineOpsTest, ExpandsByReplicationAndInterpolation) {
  LineSet lines({{4, 0}, {12, 1}});
  QX_INT16* src = lines[0].get_buf16();
  const QX_INT16 values[4] = {-128, 0, 64, 127};  // 8-bit absolute samples
  for (int i = 0; i < 4; ++i) src[i] = values[i];
  // N/D = 1: the line shifted to 13 fraction bits, starting after the skipped columns.
  kdr_expand_line(kdr_start_phase(1, 1, 0, 0, 0, 0), lines[0], 1, 1, 8, lines[1], 1, 3);
  EXPECT_EQ(Shorts(lines[1], 3), (std::vector<int>{0, 64 * 32, 127 * 32}));
  // N = 2: each sample twice, the last filling the rest.
  kdr_expand_line(kdr_start_phase(2, 1, 0, 0, 0, 0), lines[0], 2, 1, 8, lines[1], 0, 10);
  EXPECT_EQ(Shorts(lines[1], 10),
            (std::vector<int>{-4096, -4096, 0, 0, 2048, 2048, 4064, 4064, 4064, 4064}));
  // N/D = 3/2: quarter-step blends between neighbouring samples, the phase deciding the side.
  kdr_expand_line(kdr_start_phase(3, 2, 0, 0, 0, 0), lines[0], 3, 2, 8, lines[1], 0, 6);
  EXPECT_EQ(Shorts(lines[1], 4), (std::vector<int>{-3072, -1024, 512, 2552}));
}

TEST(KdrLineOpsTest, ConvertsSourceRepresentations) {
  LineSet lines({{2, 2}, {2, 3}, {2, 1}, {2, 0}});
  lines[0].get_buf32()[0] = -2048;  // 12-bit absolute
  lines[0].get_buf32()[1] = 2047;
  lines[1].get_floats()[0] = -0.5f;
  lines[1].get_floats()[1] = 0.25f;
  kdr_expand_line(1, lines[0], 1, 1, 12, lines[2], 0, 2);
  EXPECT_EQ(Shorts(lines[2], 2), (std::vector<int>{-4096, 4094}));
  kdr_expand_line(1, lines[1], 1, 1, 0, lines[2], 0, 2);
  EXPECT_EQ(Shorts(lines[2], 2), (std::vector<int>{-4096, 2048}));
  // A 32-bit absolute source into a 32-bit channel line: x * 2^29.
  LineSet wide({{2, 2}});
  kdr_expand_line(1, lines[0], 1, 1, 12, wide[0], 0, 2);
  EXPECT_EQ(wide[0].get_buf32()[0], -(1 << 28));
}

// The 1:1 copy of 16-bit lines against the general expansion of the same samples held in a
// 32-bit line: every phase, skip, width and depth gives the same 16-bit channel line.
TEST(KdrLineOpsTest, UnitExpansionOfShortLinesMatchesTheGeneralPath) {
  const int count = 29, out_width = 40;  // runs long enough for whole vectors
  LineSet lines({{count, 0}, {count, 2}, {out_width, 1}, {out_width, 1}});
  const int values[] = {-32768, -255, -1, 0, 3, 200, 32767, 4095, -4096, 17};
  for (int bit_depth : {1, 8, 12, 16, 20}) {
    for (int i = 0; i < count; ++i) {
      lines[0].get_buf16()[i] = static_cast<QX_INT16>(values[(i * 7) % 10] + i);
      lines[1].get_buf32()[i] = lines[0].get_buf16()[i];
    }
    for (int phase = -9; phase <= 14; ++phase) {
      for (int skip : {0, 1, 5, 30}) {
        for (int width : {0, 1, 5, 17, out_width}) {
          kdr_expand_line(phase, lines[0], 1, 1, bit_depth, lines[2], skip, width);
          kdr_expand_line(phase, lines[1], 1, 1, bit_depth, lines[3], skip, width);
          ASSERT_EQ(Shorts(lines[2], width), Shorts(lines[3], width))
              << "depth " << bit_depth << " phase " << phase << " skip " << skip;
        }
      }
    }
  }
  // Fixed-point lines are copied as they stand.
  LineSet fixed({{3, 1}, {5, 1}});
  for (int i = 0; i < 3; ++i) fixed[0].get_buf16()[i] = static_cast<QX_INT16>(1000 * i - 4096);
  kdr_expand_line(2, fixed[0], 1, 1, 0, fixed[1], 0, 5);
  EXPECT_EQ(Shorts(fixed[1], 5), (std::vector<int>{-4096, -4096, -3096, -2096, -2096}));
}

// Bytes of every precision up to 8 agree with the 16-bit words of the same line and precision.
TEST(KdrLineOpsTest, BytesMatchWordsAtLowPrecisions) {
  const int width = 64;
  LineSet lines({{width, 1}});
  for (int i = 0; i < width; ++i)
    lines[0].get_buf16()[i] = static_cast<QX_INT16>(i * 1021 % 20000 - 10000);
  for (int q = 1; q <= 8; ++q) {
    QX_BYTE bytes[width];
    QX_WORD words[width];
    kdr_transfer_bytes(q, width, bytes, lines[0], 1, false);
    kdr_transfer_words(q, width, words, lines[0], 1, false);
    for (int i = 0; i < width; ++i) ASSERT_EQ(bytes[i], words[i]) << "precision " << q;
  }
}

TEST(KdrLineOpsTest, TransfersBytesWithRoundingAndSaturation) {
  LineSet lines({{6, 1}});
  const QX_INT16 values[6] = {-4096, 4095, 4096, 30000, -5000, 0};
  for (int i = 0; i < 6; ++i) lines[0].get_buf16()[i] = values[i];
  QX_BYTE out[12] = {};
  kdr_transfer_bytes(8, 6, out, lines[0], 2, false);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[4], 255);
  EXPECT_EQ(out[6], 255);
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[10], 128);
  EXPECT_EQ(out[1], 0);  // the gap is left alone
  kdr_transfer_bytes(8, 6, out, lines[0], 1, true);
  EXPECT_EQ(static_cast<QX_INT8>(out[0]), -128);
  EXPECT_EQ(static_cast<QX_INT8>(out[1]), 127);
  QX_WORD words[6];
  kdr_transfer_words(16, 6, words, lines[0], 1, false);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 8191 << 3);
}

TEST(KdrLineOpsTest, PaletteIndicesAreClamped) {
  LineSet lines({{3, 0}, {3, 1}});
  lines[0].get_buf16()[0] = -8;  // signed 4-bit absolute
  lines[0].get_buf16()[1] = 7;
  lines[0].get_buf16()[2] = 3;
  QX_INT16 idx[3];
  kdr_to_palette_indices(lines[0], idx, 4, true, 4);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 7);
  kdr_to_palette_indices(lines[0], idx, 4, false, 2);  // unsigned: +8, then clamped to 3
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 3);
  lines[1].get_buf16()[0] = -4096;
  lines[1].get_buf16()[1] = 4095;
  lines[1].get_buf16()[2] = 0;
  kdr_to_palette_indices(lines[1], idx, 8, false, 3);  // fixed point, unsigned
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 7);
  EXPECT_EQ(idx[2], 4);
  const QX_INT16 table[4] = {10, 20, 30, 40};
  const QX_INT16 indices[2] = {3, 1};
  LineSet out({{5, 1}});
  kdr_expand_palette_line(1, out[0], indices, 2, 1, 1, table, 0, 5);
  EXPECT_EQ(Shorts(out[0], 5), (std::vector<int>{40, 20, 20, 20, 20}));
  kdr_expand_palette_line(1, out[0], indices, 0, 1, 1, table, 0, 2);
  EXPECT_EQ(Shorts(out[0], 2), (std::vector<int>{10, 10}));
}

TEST(KdrLineOpsTest, InterpolatesLinesByPhase) {
  LineSet lines({{1, 1}, {1, 1}, {1, 1}});
  lines[0].get_buf16()[0] = 0;     // previous
  lines[1].get_buf16()[0] = 1000;  // current
  struct Case {
    int phase, expected;
  } cases[] = {{2, 1000}, {3, 750}, {4, 750}, {5, 500}, {6, 250}};
  for (const Case& c : cases) {
    kdr_interpolate_lines(1, lines[2], 8, lines[0], lines[1], c.phase);
    EXPECT_EQ(lines[2].get_buf16()[0], c.expected) << c.phase;
  }
}

}  // namespace
