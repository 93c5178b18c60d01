/*
 * Checks two case-insensitive ordinal comparisons against a fixed table of expected orders. It
 * also checks the upper-casing one against the system's CompareStringOrdinal for each UTF-16 unit
 * from 0x20 up to 0x24F. Only the sign of each result is compared, so either path may return any
 * magnitude.
 */
#include "ordinal_text.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces any comparison result to -1, 0 or 1. For example, 7 gives 1 - 0 = 1 and -3 gives 0 - 1 =
// -1.
int Sign(int value) { return (value > 0) - (value < 0); }

struct OrderCase {
  const wchar_t* a;
  const wchar_t* b;
  int order;
};

// Upper-casing, not lower-casing, decides where '_' sorts against letters; non-ASCII letters fold
// too, and a prefix sorts first.
const OrderCase kOrderCases[] = {
    {L"report.PDF", L"report.pdf", 0},
    {L"a", L"_", -1},
    {L"Zeta", L"alpha", 1},
    {L"\u00e9t\u00e9", L"\u00c9T\u00c9", 0},
    {L"\u03c3\u03bf\u03c6\u03af\u03b1", L"\u03a3\u039f\u03a6\u038a\u0391", 0},
    {L"file", L"file1", -1},
    {L"", L"", 0},
    {L"", L"x", -1},
    {L"\u00ff", L"\u0178", 0},
    {L"b\u00e4r", L"BAR", 1},
};

TEST(OrdinalTextTest, BothPathsAgreeWithTheTable) {
  for (const OrderCase& entry : kOrderCases) {
    // Labels any failure with the entry's index in the table, found by subtracting the table's
    // start from the entry's address.
    SCOPED_TRACE(testing::Message() << "case " << (&entry - kOrderCases));
    EXPECT_EQ(Sign(sealcore::CompareOrdinalNoCase(entry.a, entry.b)), entry.order);
    EXPECT_EQ(Sign(sealcore::CompareUpperCaseOrdinal(entry.a, entry.b)), entry.order);
    // Swapping the arguments must flip the sign, which catches an order that is not antisymmetric.
    EXPECT_EQ(Sign(sealcore::CompareUpperCaseOrdinal(entry.b, entry.a)), -entry.order);
  }
}

// The XP path must order names as the system's ordinal comparison does wherever both exist.
TEST(OrdinalTextTest, FallbackMatchesTheSystemOrdinalComparison) {
  using Compare = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);
  // Looked up by name at run time; if kernel32 does not export it, the assertion below ends this
  // test.
  const auto system = reinterpret_cast<Compare>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal")));
  ASSERT_NE(system, nullptr);
  std::wstring letters;
  // Each unit is compared with its successor, with 'A' and with '_', so the comparisons include
  // the letters just around '_'.
  for (wchar_t unit = 0x20; unit < 0x250; ++unit) letters += unit;
  for (size_t i = 0; i + 1 < letters.size(); ++i) {
    const std::wstring a(1, letters[i]);
    for (const std::wstring& b :
         {std::wstring(1, letters[i + 1]), std::wstring(1, L'A'), std::wstring(1, L'_')}) {
      // CompareStringOrdinal returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3), so
      // subtracting CSTR_EQUAL gives -1, 0 or 1. TRUE asks it to ignore case.
      const int expected = system(a.c_str(), 1, b.c_str(), 1, TRUE) - CSTR_EQUAL;
      EXPECT_EQ(Sign(sealcore::CompareUpperCaseOrdinal(a, b)), Sign(expected))
          << std::hex << static_cast<unsigned>(a[0]) << " vs " << static_cast<unsigned>(b[0]);
    }
  }
}

}  // namespace
