// Custom templates as docseal uses them: the shared template folder, finding a stored template by
// name, the ad-hoc "Restricted Access" template of one run, and a template's display name.
#ifndef SEALSUITE_DOCSEAL_UNOFFICIAL_TEMPLATES_H
#define SEALSUITE_DOCSEAL_UNOFFICIAL_TEMPLATES_H

#include "sealcore.h"

#include <cstdint>
#include <string>

namespace docseal {

// 1 with the folder (created level by level when missing), 0 when application data is unknown.
int UnofficialTemplateFolder(std::wstring& folder);

// 1 with the stored template whose name in any language equals name without regard to case;
// the caller releases it.
int FindUnofficialTemplate(const std::wstring& name, QRMSCusTemplateHandle& found);

// 0 with the ad-hoc template saved in the temporary folder, else the failing result (no handle).
QRMS_RESULT MakeAdHocTemplate(const std::wstring& users, uint32_t rights,
                              QRMSCusTemplateHandle& adHoc);

// The name of the first entry in the given language, else of entry 0, else empty.
std::wstring TemplateDisplayName(QRMSCusTemplateHandle handle, uint32_t language);

}  // namespace docseal

#endif
