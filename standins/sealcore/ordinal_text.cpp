/*
 * Compares wide strings ordinally without regard to case. It uses kernel32's CompareStringOrdinal
 * when that is exported, and otherwise upper-cases both strings with the invariant locale and
 * compares code units.
 */
#include "ordinal_text.h"

#include <windows.h>

namespace sealcore {
namespace {

using CompareStringOrdinalFunction = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);

// Looked up once per process; null where kernel32 has no such export.
CompareStringOrdinalFunction SystemCompare() {
  static const CompareStringOrdinalFunction function =
      reinterpret_cast<CompareStringOrdinalFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal")));
  return function;
}

std::wstring UpperCase(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring upper(text.size(), L'\0');
  const int length = static_cast<int>(text.size());
  // When the mapping does not return exactly the input length, the text is compared as given.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.c_str(), length, &upper[0], length) !=
      length)
    return text;
  return upper;
}

}  // namespace

int CompareUpperCaseOrdinal(const std::wstring& a, const std::wstring& b) {
  const std::wstring upperA = UpperCase(a);
  const std::wstring upperB = UpperCase(b);
  // Code-unit order, as the system's ordinal comparison has it.
  const size_t common = upperA.size() < upperB.size() ? upperA.size() : upperB.size();
  for (size_t i = 0; i < common; ++i) {
    const auto unitA = static_cast<unsigned>(upperA[i]);
    const auto unitB = static_cast<unsigned>(upperB[i]);
    if (unitA != unitB) return unitA < unitB ? -1 : 1;
  }
  if (upperA.size() == upperB.size()) return 0;
  return upperA.size() < upperB.size() ? -1 : 1;
}

int CompareOrdinalNoCase(const std::wstring& a, const std::wstring& b) {
  if (CompareStringOrdinalFunction compare = SystemCompare()) {
    const int order =
        compare(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
    // The function returns 1, 2 or 3 for less, equal and greater, and 0 on failure. Subtracting
    // CSTR_EQUAL gives -1, 0 or 1, and a failure falls through to the upper-case comparison.
    if (order != 0) return order - CSTR_EQUAL;
  }
  return CompareUpperCaseOrdinal(a, b);
}

}  // namespace sealcore
