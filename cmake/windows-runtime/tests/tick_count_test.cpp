#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

extern "C" LONGLONG sealsuite_widen_tick_count(LONGLONG seen, DWORD now);

namespace {

constexpr LONGLONG kWrap = LONGLONG{1} << 32;

struct WidenCase {
  LONGLONG seen;
  DWORD now;
  LONGLONG expected;
};

// Forward steps keep the wraps counted so far; a step back is one more wrap, however small.
const WidenCase kWidenCases[] = {
    {0, 0, 0},
    {0, 5000, 5000},
    {5000, 5000, 5000},
    {0xFFFFFFF0, 0x10, kWrap | 0x10},
    {kWrap | 0x10, 0x20, kWrap | 0x20},
    {kWrap | 0xFFFFFFFF, 0, 2 * kWrap},
    {3 * kWrap | 7, 6, 4 * kWrap | 6},
};

TEST(TickCountFallback, CountsEveryWrapOfTheThirtyTwoBitTick) {
  for (const WidenCase& entry : kWidenCases) {
    EXPECT_EQ(sealsuite_widen_tick_count(entry.seen, entry.now), entry.expected)
        << std::hex << entry.seen << " then " << entry.now;
  }
}

}  // namespace
