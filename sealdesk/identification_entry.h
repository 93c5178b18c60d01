// One identification of a custom template as the identification list shows it (one per row).
#ifndef SEALSUITE_SEALDESK_IDENTIFICATION_ENTRY_H
#define SEALSUITE_SEALDESK_IDENTIFICATION_ENTRY_H

#include "wide_text.h"

#include <cstdint>

struct IdentificationEntry {
  uint32_t lcid = 0;
  CString language;  // the language's display name
  CString name;
  CString description;
};

#endif
