/*
 * Mode is 2 when a '$' directly precedes an '@' in the principal name, else 1.
 */
#include "initialize_mode.h"

namespace docseal {

int32_t InitializeModeFor(const std::wstring& principalName) {
  for (size_t i = 1; i < principalName.size(); ++i)
    if (principalName[i] == L'@' && principalName[i - 1] == L'$') return 2;
  return 1;
}

}  // namespace docseal
