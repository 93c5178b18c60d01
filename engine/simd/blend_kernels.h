#ifndef SIMD_BLEND_KERNELS_H_
#define SIMD_BLEND_KERNELS_H_

#include <cstdint>

// Eight 16-bit lanes, one channel value of one pixel each. Kept free of intrinsics so that only
// the per-instruction-set files see vector types.
struct alignas(16) QXHAL_Lanes {
  uint16_t lane[8];
};

// Sixteen channel values per call: (source low, source high, backdrop low, backdrop high,
// result low, result high). Results never alias the inputs.
typedef void (*QXHAL_SeparableKernel)(const QXHAL_Lanes* s_lo, const QXHAL_Lanes* s_hi,
                                      const QXHAL_Lanes* b_lo, const QXHAL_Lanes* b_hi,
                                      QXHAL_Lanes* r_lo, QXHAL_Lanes* r_hi);

// Eight pixels, planes in blue, green, red order.
typedef void (*QXHAL_NonSeparableKernel)(const QXHAL_Lanes* s_blue, const QXHAL_Lanes* s_green,
                                         const QXHAL_Lanes* s_red, const QXHAL_Lanes* b_blue,
                                         const QXHAL_Lanes* b_green, const QXHAL_Lanes* b_red,
                                         QXHAL_Lanes* r_blue, QXHAL_Lanes* r_green,
                                         QXHAL_Lanes* r_red);

// The kernel table: entries 0-11 are the separable modes (index = blend mode), 12-15 Hue,
// Saturation, Color, Luminosity (index = blend mode - 9).
struct QXHAL_KernelTable {
  QXHAL_SeparableKernel separable[12];
  QXHAL_NonSeparableKernel non_separable[4];
};

// Instruction sets the kernels exist for; the portable one is the reference.
enum QXHAL_KernelIsa : int {
  QXHAL_ISA_PORTABLE = 0,
  QXHAL_ISA_SSE2 = 1,
  QXHAL_ISA_SSE41 = 2,
  // The SSE4.1 kernels with the 256-bit row routines where there are some.
  QXHAL_ISA_AVX2 = 3,
};

// Best instruction set this processor runs.
QXHAL_KernelIsa QXHAL_DetectKernelIsa();
// Table of one instruction set; null when this build or processor lacks it.
const QXHAL_KernelTable* QXHAL_KernelTableFor(QXHAL_KernelIsa isa);
// The table compositors use: the detected one unless a level was forced.
const QXHAL_KernelTable& QXHAL_BlendKernels();
// Forces the table QXHAL_BlendKernels returns (tests and benchmarks compare the levels); a
// level the processor lacks is refused with false. A negative level returns to detection.
bool QXHAL_ForceKernelIsa(int isa);

// Separable kernel for modes 0-11, non-separable for 21-24; null for any other mode.
QXHAL_SeparableKernel QXHAL_SeparableKernelFor(const QXHAL_KernelTable& table, int blend_mode);
QXHAL_NonSeparableKernel QXHAL_NonSeparableKernelFor(const QXHAL_KernelTable& table,
                                                     int blend_mode);

// 255 x D(b / 255) of the soft-light function, indexed by the backdrop byte.
extern const uint8_t QXHAL_SoftLightTable[256];
// Shared constants of the kernels: sixteen zero bytes, eight 16-bit lanes of 255.
extern const QXHAL_Lanes QXHAL_Zero16;
extern const QXHAL_Lanes QXHAL_Mask00FF;

// Lane helpers, portable forms (the vector files carry their own inline twins).
// Two divisions of unsigned lanes, truncated, signed-saturated to 16 bits; a zero divisor gives
// -32768 in its lane.
void QXHAL_DivideLanes(const QXHAL_Lanes* a, const QXHAL_Lanes* b, const QXHAL_Lanes* c,
                       const QXHAL_Lanes* d, QXHAL_Lanes* c_over_d, QXHAL_Lanes* a_over_b);
// (b * (255 - a) + c * a) / 255 per lane.
QXHAL_Lanes QXHAL_LerpLanes(const QXHAL_Lanes& a, const QXHAL_Lanes& b, const QXHAL_Lanes& c);
// (30 * red + 59 * green + 11 * blue) / 100 per lane.
void QXHAL_LumLanes(const QXHAL_Lanes* red, const QXHAL_Lanes* green, const QXHAL_Lanes* blue,
                    QXHAL_Lanes* result);

#endif  // SIMD_BLEND_KERNELS_H_
