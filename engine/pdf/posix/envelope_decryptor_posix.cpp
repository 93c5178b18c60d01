#include "pdf/envelope_decryptor.h"

// No certificate stores here: nothing can be decrypted.
int QX_DecryptEnvelope(const uint8_t*, uint32_t, uint8_t*, uint32_t*) { return 0; }

int QX_DecryptEnvelopeWithPfx(IQX_FileRead*, const char*, const uint8_t*, uint32_t, uint8_t*,
                              uint32_t*) {
  return 0;
}
