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

class CustomTemplate : public HandleObject {
 public:
  CustomTemplate() : HandleObject(Family::CusTemplate) {}

  std::wstring id;
  std::vector<Identification> identifications;
  std::vector<UserRights> users;
  int32_t contentNeverExpires = 1;
  int32_t contentDays = 0;
  int32_t useLicenseDays = -1;
  std::wstring filePath;  // set once saved or loaded
};

std::string SerializeTemplate(const CustomTemplate& custom);
bool ParseTemplate(const std::string& text, CustomTemplate& custom);

// Application data, then "\Quvex Software\RMS\UnofficialTemplates"; empty when unknown.
std::wstring DefaultTemplateFolder();
// The stored templates of a folder, sorted by file name.
std::vector<std::wstring> ListTemplateFiles(const std::wstring& folder);

constexpr wchar_t kTemplateExtension[] = L".rmtemplate";

}  // namespace sealcore

#endif
