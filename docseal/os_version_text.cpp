/*
 * Turns an OsVersion into the two texts of the log header's operating-system line. OsVersionName
 * matches the platform, major, minor and build to a release name, and OsVersionText gives the
 * service pack with the numeric version.
 */
#include "os_version_text.h"

#include "text_format.h"

namespace docseal {

std::wstring OsVersionName(const OsVersion& version) {
  if (!version.known) return L"unknown Windows version";
  // Only the low 16 bits are used as the build number, both for matching and in OsVersionText.
  const uint32_t build = version.build & 0xFFFF;
  switch (version.platform) {
    case OsPlatform::Windows9x:
      // On 9x, builds between the listed ranges fall through to unknown. Example: 4.10 build 2222
      // is above 2182, so it gives "Windows 98 SE".
      if (version.major == 4 && version.minor < 10) {
        if (build == 950) return L"Windows 95";
        if (build >= 951 && build <= 1080) return L"Windows 95 SP1";
        if (build > 1080) return L"Windows 95 OSR2";
      } else if (version.major == 4 && version.minor == 10) {
        if (build == 1998) return L"Windows 98";
        if (build >= 1999 && build <= 2182) return L"Windows 98 SP1";
        if (build > 2182) return L"Windows 98 SE";
      } else if (version.major == 4 && version.minor == 90) {
        return L"Windows ME";
      }
      break;
    // Only the listed NT pairs have names. Example: 6.1 breaks out and gives "unknown Windows
    // version".
    case OsPlatform::WindowsNT:
      if (version.major == 3 && version.minor == 51) return L"Windows NT 3.51";
      if (version.major == 4 && version.minor == 0) return L"Windows NT 4";
      if (version.major == 5 && version.minor == 0) return L"Windows 2000";
      if (version.major == 5 && version.minor == 1) return L"Windows XP";
      if (version.major == 5 && version.minor == 2) return L"Windows 2003 Server";
      if (version.major == 6 && version.minor == 0) return L"Windows Vista";
      break;
    case OsPlatform::WindowsCE: return L"Windows CE";
    default: break;
  }
  return L"unknown Windows version";
}

std::wstring OsVersionText(const OsVersion& version) {
  if (!version.known) return {};
  return Format(L"%s (%u.%u.%u)", version.servicePack, version.major, version.minor,
                version.build & 0xFFFF);
}

}  // namespace docseal
