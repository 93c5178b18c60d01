// Case-blind ordinal comparison of UTF-16 names: the system's own where Windows has it (Vista and
// later), the invariant upper-case mapping elsewhere, so that the library still loads on XP.
#ifndef SEALSUITE_SEALCORE_ORDINAL_TEXT_H
#define SEALSUITE_SEALCORE_ORDINAL_TEXT_H

#include <string>

namespace sealcore {

// Negative, zero or positive as a sorts before, equal to or after b, ignoring case.
int CompareOrdinalNoCase(const std::wstring& a, const std::wstring& b);

// The XP path of CompareOrdinalNoCase, on its own so that tests can hold it against the system's.
int CompareUpperCaseOrdinal(const std::wstring& a, const std::wstring& b);

}  // namespace sealcore

#endif
