// Obtains handles from the library and gives back only some, so that a test can read the unload
// report of what was left live. Argument: "leak" leaves a sealer and a decryptor; otherwise all go
// back.
#include "sealcore.h"

#include <cstring>

int main(int argc, char** argv) {
  const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
  if (QRMS_Initialize(QRMS_MODE_USER) != QRMS_S_OK) return 2;
  QRMSSealerHandle sealer = nullptr;
  QRMSDecryptorHandle decryptor = nullptr;
  QRMSEncryptInfoHandle info = nullptr;
  QRMSSealer_Create(&sealer);
  QRMSDecryptor_Create(&decryptor);
  QRMSEncryptInfo_Create(&info);
  QRMSEncryptInfo_Release(info);
  if (!leak) {
    QRMSSealer_Release(sealer);
    QRMSDecryptor_Release(decryptor);
  }
  return 0;
}
