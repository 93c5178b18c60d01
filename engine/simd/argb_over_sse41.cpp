// Normal-mode ARGB over ARGB built again for processors with SSE4.1; the source is the SSE2 one.
#define QXHAL_ARGB_OVER_NAME QXHAL_ArgbOver_Sse41
#include "simd/argb_over_sse2.cpp"
