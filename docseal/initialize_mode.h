// The protection library's start-up mode for the logged-on account.
#ifndef SEALSUITE_DOCSEAL_INITIALIZE_MODE_H
#define SEALSUITE_DOCSEAL_INITIALIZE_MODE_H

#include <cstdint>
#include <string>

namespace docseal {

// 2 for a computer account's principal name ("host$@domain"), otherwise 1.
int32_t InitializeModeFor(const std::wstring& principalName);

}  // namespace docseal

#endif
