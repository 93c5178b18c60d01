#include "graphics/resample_rows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// A weight table of one direction as the engine builds it: destination pixels clip_min ..
// clip_max - 1, source pixels src_min .. src_max - 1.
struct TableCase {
  const char* name;
  int dest_len, clip_min, clip_max;
  int src_len, src_min, src_max;
  uint32_t flags;
};

const TableCase kTables[] = {
    {"bicubic_enlarge_odd", 37, 0, 37, 23, 0, 23, QX_STRETCH_BICUBIC},
    {"bicubic_mirrored", -37, 0, 37, 23, 0, 23, QX_STRETCH_BICUBIC},
    {"bicubic_clipped", 53, 5, 40, 17, 1, 14, QX_STRETCH_BICUBIC},
    {"bicubic_from_one_pixel", 9, 0, 9, 1, 0, 1, QX_STRETCH_BICUBIC},
    {"bicubic_from_two_pixels", 11, 0, 11, 2, 0, 2, QX_STRETCH_BICUBIC},
    {"bilinear_enlarge", 29, 0, 29, 10, 0, 10, QX_STRETCH_LINEAR},
    {"bilinear_mirrored_clipped", -45, 3, 40, 19, 1, 18, QX_STRETCH_LINEAR},
    {"area_shrink_odd_taps", 7, 0, 7, 40, 0, 40, 0},
    {"area_slight_shrink", 19, 0, 19, 23, 0, 23, 0},
    {"area_to_one_pixel", 1, 0, 1, 300, 0, 300, 0},
    {"nearest_enlarge", 15, 0, 15, 6, 0, 6, QX_STRETCH_NO_SMOOTH},
    // Positions left of the source clip give entries that contribute nothing.
    {"nearest_empty_entries", 8, 0, 8, 8, 3, 8, QX_STRETCH_NO_SMOOTH},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

const char* const kLayoutNames[] = {"gray", "bgr", "four"};
const int kLayoutBytes[] = {1, 3, 4};

// Bytes that often sit at 0 and 255 next to each other, so that bicubic overshoot drives sums
// below zero and past 255 and the clamping is checked, mixed with arbitrary values.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    const uint32_t r = random();
    b = r % 3 == 0 ? 0 : (r % 3 == 1 ? 255 : static_cast<uint8_t>(r >> 8));
  }
  return bytes;
}

const QX_ResampleRowMembers& Vector() {
  const QX_ResampleRowMembers* members = QX_Sse2ResampleRowMembers();
  // Every target of this project is x86, where the SSE2 members are always built.
  EXPECT_NE(members, nullptr);
  return members ? *members : QX_PlainResampleRowMembers();
}

class ResampleRowsTest : public testing::TestWithParam<TableCase> {};

// Source rows are exactly as long as their pixels, so a read past them shows under ASan.
TEST_P(ResampleRowsTest, HorizontalMembersMatchThePlainOnes) {
  const TableCase& c = GetParam();
  CQX_ResampleWeights table;
  table.Calc(c.dest_len, c.clip_min, c.clip_max, c.src_len, c.src_min, c.src_max, c.flags);
  ASSERT_TRUE(table.IsValid());
  for (int layout = 0; layout < kResampleLayoutCount; ++layout) {
    const size_t step = static_cast<size_t>(kLayoutBytes[layout]);
    const std::vector<uint8_t> src =
        RandomBytes(static_cast<size_t>(c.src_len) * step, static_cast<uint32_t>(layout + 1));
    // Every left edge, so that the last column and the columns near the row's end move about.
    for (int left = c.clip_min; left < c.clip_max; ++left) {
      const size_t bytes = static_cast<size_t>(c.clip_max - left) * step;
      std::vector<uint8_t> want(bytes, 0xA5), got(bytes, 0xA5);
      QX_PlainResampleRowMembers().horz[layout](table, left, c.clip_max, src.data(), src.size(),
                                                want.data());
      Vector().horz[layout](table, left, c.clip_max, src.data(), src.size(), got.data());
      ASSERT_EQ(got, want) << kLayoutNames[layout] << " from column " << left;
    }
  }
}

TEST_P(ResampleRowsTest, VerticalMembersMatchThePlainOnes) {
  const TableCase& c = GetParam();
  CQX_ResampleWeights table;
  table.Calc(c.dest_len, c.clip_min, c.clip_max, c.src_len, c.src_min, c.src_max, c.flags);
  ASSERT_TRUE(table.IsValid());
  // Row lengths below, at and around the vector width.
  for (int bytes : {1, 15, 16, 17, 33, 47}) {
    const size_t pitch = static_cast<size_t>(bytes);
    const std::vector<uint8_t> rows = RandomBytes(
        pitch * static_cast<size_t>(c.src_max - c.src_min), static_cast<uint32_t>(bytes));
    for (int d = c.clip_min; d < c.clip_max; ++d) {
      const QX_ResampleEntry* e = table.GetEntry(d);
      const uint8_t* first = rows.data() + static_cast<size_t>(e->start - c.src_min) * pitch;
      std::vector<uint8_t> want(pitch, 0xA5), got(pitch, 0xA5);
      QX_PlainResampleRowMembers().vert(*e, first, pitch, bytes, want.data());
      Vector().vert(*e, first, pitch, bytes, got.data());
      ASSERT_EQ(got, want) << bytes << " bytes, destination row " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ResampleRowsTest, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<TableCase>& info) {
                           return std::string(info.param.name);
                         });

// Weights no table of ours holds, up to the 31 bits the split into halves must carry whole, and
// their sums far past both ends of the byte range.
TEST(ResampleRowsTest, VerticalMembersCarryWideWeightsWhole) {
  const std::vector<std::vector<int>> weight_sets = {
      {65536},
      {0x3FFFFFFF / 255},
      {-(0x3FFFFFFF / 255), 0x3FFFFFFF / 255},
      {200000, -150000, 70001},
      {-1, 32767, 32768, 65535},
      {12345, -54321, 99999, -3, 7},
  };
  for (const std::vector<int>& weights : weight_sets) {
    const int taps = static_cast<int>(weights.size());
    std::vector<int> block(2 + weights.size());
    block[0] = 0;
    block[1] = taps - 1;
    for (int t = 0; t < taps; ++t) block[2 + t] = weights[static_cast<size_t>(t)];
    const QX_ResampleEntry* e = reinterpret_cast<const QX_ResampleEntry*>(block.data());
    const int bytes = 37;
    const std::vector<uint8_t> rows = RandomBytes(static_cast<size_t>(bytes * taps), 7);
    std::vector<uint8_t> want(bytes), got(bytes);
    QX_PlainResampleRowMembers().vert(*e, rows.data(), bytes, bytes, want.data());
    Vector().vert(*e, rows.data(), bytes, bytes, got.data());
    EXPECT_EQ(got, want) << taps << " taps from " << weights[0];
  }
}

}  // namespace
