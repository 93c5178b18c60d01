#ifndef SIMD_CPU_LEVEL_H_
#define SIMD_CPU_LEVEL_H_

// Feature words of the processor (identification leaf 1, EDX and ECX). The identification
// instruction is slow (a trap under virtual machines), so the words are read once per process
// and every decision about processor features (the level below, the kernel set of the blend
// kernels) is taken from this one copy.
struct QXHAL_CpuFeatures {
  unsigned edx;
  unsigned ecx;
  // AVX2 reported by leaf 7 and its registers saved by the system (XCR0 bits 1 and 2).
  bool avx2;
};
const QXHAL_CpuFeatures& QXHAL_GetCpuFeatures();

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

#endif  // SIMD_CPU_LEVEL_H_
