// The plane rules built again for processors with AVX2, so that the source-alpha rule can run on
// 256-bit vectors; the source is the SSE2 one.
#define QXHAL_PLANE_RUNS_TABLE QXHAL_PlaneRunsAvx2
#include "simd/plane_runs_sse2.cpp"
