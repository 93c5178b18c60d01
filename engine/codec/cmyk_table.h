// The sampled CMYK-to-sRGB characterisation: 9 x 9 x 9 x 9 grid points of red, green, blue, cyan
// slowest; grid index i stands for ink value 32 * i.
#ifndef CODEC_CMYK_TABLE_H_
#define CODEC_CMYK_TABLE_H_

#include <cstdint>

constexpr int kCodecCmykTableSize = 9 * 9 * 9 * 9 * 3;
extern const uint8_t kCodecCmykTable[kCodecCmykTableSize];

#endif  // CODEC_CMYK_TABLE_H_
