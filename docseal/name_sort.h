// The order of template names in listings: ascending, ignoring case; names equal but for case keep
// the order in which they came.
#ifndef SEALSUITE_DOCSEAL_NAME_SORT_H
#define SEALSUITE_DOCSEAL_NAME_SORT_H

#include <string>
#include <vector>

namespace docseal {

int CompareIgnoringCase(const std::wstring& a, const std::wstring& b);
void SortNames(std::vector<std::wstring>& names);

}  // namespace docseal

#endif
