#ifndef QX_SIMD_CPU_LEVEL_H_
#define QX_SIMD_CPU_LEVEL_H_

// Vector level of the processor from its identification instruction: 0 none, 1 MMX, 2 SSE,
// 3 SSE2, 4 SSE3, 5 SSSE3, 6 SSE4.1, 7 SSE4.2, 8 AES, 9 AVX. A level needs every feature up to
// its own.
int QXHAL_GetCpuLevel();

// 1 when the flag of the current level ({0, 1, 2, 4, ..., 256}) is at least `threshold`.
int QXHAL_CpuLevelAtLeast(unsigned threshold);

// The same two decisions on given feature words (leaf 1 EDX and ECX), for callers and tests
// that must not depend on the processor they run on.
int QXHAL_CpuLevelFromFeatures(unsigned edx, unsigned ecx);
unsigned QXHAL_CpuLevelFlag(int level);

#endif  // QX_SIMD_CPU_LEVEL_H_
