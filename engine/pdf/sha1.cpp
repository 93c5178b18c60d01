/*
 * Computes SHA-1 digests incrementally. Start loads the five chaining words and clears the
 * counters; Update fills the 64-byte block buffer, compresses each full block and adds to a 64-bit
 * byte total kept as two words; Finish pads, appends the bit length and writes the state as twenty
 * big-endian bytes. QX_SHA1 runs the three steps on one buffer.
 */
#include "pdf/sha1.h"

#include <cstring>

namespace {

// Each call passes 1, 5 or 30; a count of 0 would shift by 32, which C++ leaves undefined.
uint32_t Rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void ProcessBlock(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 |
           static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void QX_SHA1Start(QX_SHA1Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xEFCDAB89;
  context->state[2] = 0x98BADCFE;
  context->state[3] = 0x10325476;
  context->state[4] = 0xC3D2E1F0;
  context->block_length = 0;
  context->total_low = 0;
  context->total_high = 0;
}

void QX_SHA1Update(QX_SHA1Context* context, const uint8_t* data, uint32_t length) {
  if (!length) return;
  const uint32_t low = context->total_low + length;
  // Unsigned wraparound signals a carry: total_low 0xFFFFFFF0 plus 32 becomes 0x10 and total_high
  // grows by one.
  if (low < context->total_low) ++context->total_high;
  context->total_low = low;
  while (length) {
    uint32_t take = 64 - context->block_length;
    if (take > length) take = length;
    std::memcpy(context->block + context->block_length, data, take);
    context->block_length += take;
    data += take;
    length -= take;
    if (context->block_length == 64) {
      ProcessBlock(context->state, context->block);
      context->block_length = 0;
    }
  }
}

void QX_SHA1Finish(QX_SHA1Context* context, uint8_t digest[20]) {
  // Turns the byte total into a bit total; the top three bits of the low word move into the high
  // word.
  const uint32_t bits_high = context->total_high << 3 | context->total_low >> 29;
  const uint32_t bits_low = context->total_low << 3;
  uint8_t padding[72] = {0x80};
  // Pads to 56 mod 64 so the eight length bytes end a block: 10 buffered bytes take 46 of padding,
  // 60 take 60 and spill into a second block. The longest pad, 64 at 56 bytes, fits the 72-byte
  // array.
  const uint32_t pad =
      context->block_length < 56 ? 56 - context->block_length : 120 - context->block_length;
  uint8_t length_bytes[8];
  for (int i = 0; i < 4; ++i) {
    length_bytes[i] = static_cast<uint8_t>(bits_high >> (24 - 8 * i));
    length_bytes[4 + i] = static_cast<uint8_t>(bits_low >> (24 - 8 * i));
  }
  // The bit length was captured above, so the padding and length bytes that Update adds to the
  // totals do not change it.
  QX_SHA1Update(context, padding, pad);
  QX_SHA1Update(context, length_bytes, 8);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<uint8_t>(context->state[i] >> (24 - 8 * j));
  }
}

void QX_SHA1(const uint8_t* data, uint32_t length, uint8_t digest[20]) {
  QX_SHA1Context context;
  QX_SHA1Start(&context);
  QX_SHA1Update(&context, data, length);
  QX_SHA1Finish(&context, digest);
}
