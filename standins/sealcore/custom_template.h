// Custom (unofficial) templates: the object behind a template handle and its stored file, one UTF-8
// text file "<id>.rmtemplate" per template in the template folder. sealdesk and docseal share these
// files through the library.
#ifndef SEALSUITE_SEALCORE_CUSTOM_TEMPLATE_H
#define SEALSUITE_SEALCORE_CUSTOM_TEMPLATE_H

#include "object_registry.h"
#include "protection_policy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sealcore {

struct Identification {
  uint32_t lcid = 0;
  std::wstring name;
  std::wstring description;
};

// Content expires at this local moment (function mode II).
struct ExpirationMoment {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class CustomTemplate : public HandleObject {
 public:
  CustomTemplate() : HandleObject(Family::CusTemplate) {}

  std::wstring id;
  std::vector<Identification> identifications;
  std::vector<UserRights> users;
  int32_t functionMode = 1;  // 1: never or after days; 2: on a date
  int32_t contentNeverExpires = 1;
  int32_t contentDays = 0;
  ExpirationMoment expiration;
  int32_t useLicenseDays = -1;
  int32_t requestKind = 0;  // 0 = no request address
  std::wstring requestText;
  bool hasWatermark = false;
  std::wstring watermarkName;
  std::wstring watermarkValue;
  int32_t accessCount = -1;
  int32_t printCount = -1;
  std::wstring ipFirst;  // empty: no range
  std::wstring ipLast;
  std::wstring viewablePages;  // empty: every page
  std::wstring filePath;       // set once saved or loaded
};

std::string SerializeTemplate(const CustomTemplate& custom);
bool ParseTemplate(const std::string& text, CustomTemplate& custom);

// ALL implies every right; any right implies VIEW.
uint32_t NormalizeRights(uint32_t rights);
bool ValidMoment(const ExpirationMoment& moment);
bool ValidIPv4(const std::wstring& text);

// Application data, then "\Quvex Software\RMS\UnofficialTemplates"; empty when unknown.
std::wstring DefaultTemplateFolder();
// The stored templates of a folder, sorted by file name.
std::vector<std::wstring> ListTemplateFiles(const std::wstring& folder);

constexpr wchar_t kTemplateExtension[] = L".rmtemplate";
constexpr uint32_t kAllRights = 0x7FF;

}  // namespace sealcore

#endif
