// The operating-system line of the log header.
#ifndef SEALSUITE_DOCSEAL_OS_VERSION_TEXT_H
#define SEALSUITE_DOCSEAL_OS_VERSION_TEXT_H

#include <cstdint>
#include <string>

namespace docseal {

enum class OsPlatform { Win32s, Windows9x, WindowsNT, WindowsCE, Other };

struct OsVersion {
  bool known = false;  // false when the version cannot be read
  OsPlatform platform = OsPlatform::Other;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::wstring servicePack;
};

std::wstring OsVersionName(const OsVersion& version);
// "Service Pack 1 (5.1.2600)", or empty when the version cannot be read.
std::wstring OsVersionText(const OsVersion& version);

}  // namespace docseal

#endif
