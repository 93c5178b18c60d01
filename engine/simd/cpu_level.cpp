#include "simd/cpu_level.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

bool ReadAvx2(unsigned ecx) {
#if defined(__i386__) || defined(__x86_64__)
  // AVX (28) and OSXSAVE (27) first: without them the system may not save the wide registers.
  if ((ecx & (3u << 27)) != (3u << 27)) return false;
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6u) != 6u) return false;
  unsigned eax = 0, ebx = 0, ecx7 = 0, edx7 = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx7, &edx7)) return false;
  return (ebx & (1u << 5)) != 0;
#else
  (void)ecx;
  return false;
#endif
}

bool ReadFeatureWords(unsigned& edx, unsigned& ecx) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return true;
#endif
  edx = ecx = 0;
  return false;
}

}  // namespace

int QXHAL_CpuLevelFromFeatures(unsigned edx, unsigned ecx) {
  struct Feature {
    bool in_ecx;
    int bit;
  };
  static const Feature kFeatures[9] = {{false, 23}, {false, 25}, {false, 26}, {true, 0}, {true, 9},
                                       {true, 19},  {true, 20},  {true, 25},  {true, 28}};
  // Each level's code may use every earlier feature too, so a level counts only when all of them
  // are present; a later feature reported without an earlier one grants nothing.
  int level = 0;
  for (int i = 0; i < 9; ++i) {
    const unsigned word = kFeatures[i].in_ecx ? ecx : edx;
    if (!(word & (1u << kFeatures[i].bit))) break;
    level = i + 1;
  }
  return level;
}

unsigned QXHAL_CpuLevelFlag(int level) {
  static const unsigned kFlags[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};
  return level >= 0 && level < 10 ? kFlags[level] : 0;
}

const QXHAL_CpuFeatures& QXHAL_GetCpuFeatures() {
  static const QXHAL_CpuFeatures features = [] {
    QXHAL_CpuFeatures f = {0, 0, false};
    if (ReadFeatureWords(f.edx, f.ecx)) f.avx2 = ReadAvx2(f.ecx);
    return f;
  }();
  return features;
}

int QXHAL_GetCpuLevel() {
  static const int level =
      QXHAL_CpuLevelFromFeatures(QXHAL_GetCpuFeatures().edx, QXHAL_GetCpuFeatures().ecx);
  return level;
}

int QXHAL_CpuLevelAtLeast(unsigned threshold) {
  return QXHAL_CpuLevelFlag(QXHAL_GetCpuLevel()) >= threshold ? 1 : 0;
}
