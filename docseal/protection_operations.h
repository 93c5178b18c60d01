// The four operations of docseal over the library handles that the program created.
#ifndef SEALSUITE_DOCSEAL_PROTECTION_OPERATIONS_H
#define SEALSUITE_DOCSEAL_PROTECTION_OPERATIONS_H

#include "protector_args.h"

#include "sealcore.h"

namespace docseal {

// Each returns 1 for success, 0 for failure.
int EncryptFiles(const ProtectorArgs& args, QRMSSealerHandle sealer);
int DecryptFiles(const ProtectorArgs& args, QRMSDecryptorHandle decryptor);
int ShowTemplates(const ProtectorArgs& args, QRMSSealerHandle sealer);
int ShowEncryption(const ProtectorArgs& args, QRMSEncryptInfoHandle info);

void PrintRights(uint32_t rights, const std::wstring& user, bool silent);

}  // namespace docseal

#endif
