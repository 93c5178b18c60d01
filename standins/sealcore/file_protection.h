// Protecting and unprotecting one file in place. The new content is written beside the file and
// swapped in only when complete: whatever fails, the file stays byte for byte as it was.
#ifndef SEALSUITE_SEALCORE_FILE_PROTECTION_H
#define SEALSUITE_SEALCORE_FILE_PROTECTION_H

#include "byte_source.h"
#include "local_store.h"
#include "protection_policy.h"
#include "sealcore.h"

#include <string>

namespace sealcore {

// policy: everything but owner and content id, which the protection adds.
QRMS_RESULT ProtectFileInPlace(const std::wstring& path, const ProtectionPolicy& policy,
                               bool preserveAttributes, LocalStore& store);
QRMS_RESULT UnprotectFileInPlace(const std::wstring& path, bool preserveAttributes,
                                 const LocalStore& store);

// The policy of a file protected by this library; QRMS_E_NOT_PDF, QRMS_E_NOT_PROTECTED otherwise,
// QRMS_E_FILE_ACCESS when the file cannot be read.
QRMS_RESULT ReadPolicy(const ByteSource& source, ProtectionPolicy& policy);

// The owner, or a user holding ALL.
bool MayUnprotect(const ProtectionPolicy& policy, const std::wstring& user);

}  // namespace sealcore

#endif
