#ifndef SIMD_BLEND_KERNELS_ISA_H_
#define SIMD_BLEND_KERNELS_ISA_H_

#include "simd/blend_kernels.h"

// Tables of the per-instruction-set files; only the dispatch calls them, and only after the
// processor has reported the instruction set.
const QXHAL_KernelTable& QXHAL_KernelTableSse2();
const QXHAL_KernelTable& QXHAL_KernelTableSse41();

#endif  // SIMD_BLEND_KERNELS_ISA_H_
