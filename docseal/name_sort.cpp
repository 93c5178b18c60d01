#include "name_sort.h"

#include <algorithm>
#include <cwctype>

namespace docseal {

int CompareIgnoringCase(const std::wstring& a, const std::wstring& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const wint_t left = std::towlower(static_cast<wint_t>(a[i]));
    const wint_t right = std::towlower(static_cast<wint_t>(b[i]));
    if (left != right) return left < right ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void SortNames(std::vector<std::wstring>& names) {
  // Stable, like the exchange sort it replaces: only a strictly greater name moves behind.
  std::stable_sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareIgnoringCase(a, b) < 0;
  });
}

}  // namespace docseal
