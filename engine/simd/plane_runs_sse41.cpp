// The plane rules built again for processors with SSE4.1, so that the compiler may use its
// instructions; the source is the SSE2 one.
#define QXHAL_PLANE_RUNS_TABLE QXHAL_PlaneRunsSse41
#include "simd/plane_runs_sse2.cpp"
