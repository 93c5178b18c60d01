#ifndef SIMD_ARGB_RUN_H_
#define SIMD_ARGB_RUN_H_

#include <cstdint>

#include "simd/blend_kernels.h"

// The alpha rules of the compositors onto alpha destinations, on interleaved 4-byte planes.
enum QXHAL_ArgbRule : int {
  QXHAL_RULE_WITH_ALPHA = 0,  // source alpha (times clip) over destination alpha
  QXHAL_RULE_BLEND_CLIP = 1,  // clip as coverage; transparent pixels take the source, stay 0
  QXHAL_RULE_BLEND_NOCLIP = 2,
  QXHAL_RULE_NO_BLEND = 3,
};

struct QXHAL_ArgbRunArgs {
  int rule;
  QXHAL_SeparableKernel kernel;  // null: the blend result is the source (Normal, no blend)
  const uint8_t* src;            // 4 bytes per pixel
  uint8_t* dest;                 // 4 bytes per pixel, results in place
  const uint8_t* src_alpha;      // WITH_ALPHA only
  uint8_t* dest_alpha;           // receives the new alpha except under BLEND_NOCLIP
  const uint8_t* clip;           // null: full coverage
  int width;                     // a multiple of 16
};

typedef void (*QXHAL_ArgbRunFunc)(const QXHAL_ArgbRunArgs& args);

void QXHAL_ArgbRun_Portable(const QXHAL_ArgbRunArgs& args);
void QXHAL_ArgbRun_Sse2(const QXHAL_ArgbRunArgs& args);

// The same rules on one plane per colour channel (blue, green, red), non-separable modes.
struct QXHAL_ArgbPlanarRunArgs {
  int rule;  // WITH_ALPHA, BLEND_CLIP or BLEND_NOCLIP
  QXHAL_NonSeparableKernel kernel;
  const uint8_t* src[3];
  uint8_t* dest[3];
  const uint8_t* src_alpha;
  uint8_t* dest_alpha;
  const uint8_t* clip;
  int width;  // a multiple of 16
};

typedef void (*QXHAL_ArgbPlanarRunFunc)(const QXHAL_ArgbPlanarRunArgs& args);

void QXHAL_ArgbPlanarRun_Portable(const QXHAL_ArgbPlanarRunArgs& args);
void QXHAL_ArgbPlanarRun_Sse2(const QXHAL_ArgbPlanarRunArgs& args);

// Normal-mode source alpha over destination alpha with both alphas in the fourth bytes, done
// on the caller's 4-byte rows in place, any width: the WITH_ALPHA rule where the blend result is
// the source itself, so each colour byte is (b * (255 - r) + s * r) / 255 and each fourth byte
// the new alpha.
struct QXHAL_ArgbOverArgs {
  const uint8_t* src;
  uint8_t* dest;
  const uint8_t* clip;  // null: full coverage
  int width;
};

typedef void (*QXHAL_ArgbOverFunc)(const QXHAL_ArgbOverArgs& args);

void QXHAL_ArgbOver_Portable(const QXHAL_ArgbOverArgs& args);
void QXHAL_ArgbOver_Sse2(const QXHAL_ArgbOverArgs& args);
void QXHAL_ArgbOver_Sse41(const QXHAL_ArgbOverArgs& args);
void QXHAL_ArgbOver_Avx2(const QXHAL_ArgbOverArgs& args);

// The row routines of the level the kernels currently use.
QXHAL_ArgbRunFunc QXHAL_ArgbRunForCurrentIsa();
QXHAL_ArgbPlanarRunFunc QXHAL_ArgbPlanarRunForCurrentIsa();
QXHAL_ArgbOverFunc QXHAL_ArgbOverForCurrentIsa();

#endif  // SIMD_ARGB_RUN_H_
