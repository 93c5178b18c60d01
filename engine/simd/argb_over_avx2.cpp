// Normal-mode ARGB over ARGB built again for processors with AVX2; the source is the SSE2 one.
#define QXHAL_ARGB_OVER_NAME QXHAL_ArgbOver_Avx2
#include "simd/argb_over_sse2.cpp"
