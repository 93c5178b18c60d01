// Opens PKCS #7 enveloped messages with a private key of the user. Only Windows has the key
// stores; elsewhere every call answers 0.
#ifndef PDF_ENVELOPE_DECRYPTOR_H_
#define PDF_ENVELOPE_DECRYPTOR_H_

#include <cstdint>

#include "base/stream_interfaces.h"

// *out_length carries the capacity of out in and the decrypted length out. 1 decrypted, 0 not.
int QX_DecryptEnvelope(const uint8_t* message, uint32_t message_length, uint8_t* out,
                       uint32_t* out_length);
// The key comes from a PFX file (read whole) opened with the password, in the ANSI code page.
int QX_DecryptEnvelopeWithPfx(IQX_FileRead* pfx, const char* password, const uint8_t* message,
                              uint32_t message_length, uint8_t* out, uint32_t* out_length);

#endif  // PDF_ENVELOPE_DECRYPTOR_H_
