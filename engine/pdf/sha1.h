// SHA-1 digests; the resource cache keys ICC profiles by the digest of their bytes.
#ifndef PDF_SHA1_H_
#define PDF_SHA1_H_

#include <cstdint>

struct QX_SHA1Context {
  uint32_t state[5];
  uint8_t block[64];
  uint32_t block_length;
  uint32_t total_low;   // byte count, low word
  uint32_t total_high;  // byte count, high word
};

void QX_SHA1Start(QX_SHA1Context* context);
void QX_SHA1Update(QX_SHA1Context* context, const uint8_t* data, uint32_t length);
void QX_SHA1Finish(QX_SHA1Context* context, uint8_t digest[20]);
void QX_SHA1(const uint8_t* data, uint32_t length, uint8_t digest[20]);

#endif  // PDF_SHA1_H_
