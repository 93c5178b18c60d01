/*
 * Provides the tables of blend kernels: a portable one that works one lane at a time and, on x86,
 * SSE2 and SSE4.1 tables, chosen by a processor level detected once. QXHAL_BlendKernels resolves a
 * level forced through QXHAL_ForceKernelIsa, or else the detected one, to a table and falls back
 * to the portable table. The *KernelFor helpers then pick one kernel from a table by blend mode.
 * Scalar lane helpers for division, mixing and luminance follow at the end.
 */
#include "simd/blend_kernels.h"

#include "simd/blend_kernels_isa.h"
#include "simd/cpu_level.h"

// Entries 0-63 follow the cubic of the soft-light function, 64-255 the square root; entries 16 and
// 49 are one above the cubic's integer part, as stored since the first release.
const uint8_t QXHAL_SoftLightTable[256] = {
    0,   3,   7,   11,  15,  18,  22,  25,  29,  32,  35,  38,  41,  44,  47,  50,  53,  55,  58,
    60,  63,  65,  67,  70,  72,  74,  76,  78,  80,  82,  84,  86,  87,  89,  91,  92,  94,  96,
    97,  99,  100, 101, 103, 104, 105, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 122, 123, 124, 125, 126, 128, 129, 130, 131, 132, 133, 134, 135, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 144, 145, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155,
    156, 156, 157, 158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167, 167, 168, 169, 170,
    170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 179, 179, 180, 181, 181, 182, 183, 183,
    184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 196, 196,
    197, 198, 198, 199, 199, 200, 201, 201, 202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208,
    209, 209, 210, 211, 211, 212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 220,
    220, 221, 221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 228, 228, 229, 229, 230, 230,
    231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 240, 240, 241,
    241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248, 248, 249, 249, 250, 250,
    251, 251, 252, 252, 253, 253, 254, 254, 255,
};

const QXHAL_Lanes QXHAL_Zero16 = {{0, 0, 0, 0, 0, 0, 0, 0}};
const QXHAL_Lanes QXHAL_Mask00FF = {{255, 255, 255, 255, 255, 255, 255, 255}};

namespace {

// Portable reference: one lane at a time, the same arithmetic the vector kernels do in parallel.
int SeparableValue(int mode, int s, int b) {
  // All values are 0..255 and every division truncates; mode 1 with s 128 and b 200 gives
  // 25600/255 = 100. Mode 3 is mode 8 with source and backdrop swapped, and any mode not listed
  // returns the source.
  switch (mode) {
    case 1: return s * b / 255;
    case 2: return s + b - s * b / 255;
    case 3: return SeparableValue(8, b, s);
    case 4: return s < b ? s : b;
    case 5: return s > b ? s : b;
    case 6: {
      // An opaque source returns 255 before the division by 255 - s, even for a backdrop of 0; s
      // 200 and b 100 give 25500/55 = 463, capped to 255.
      if (s == 255) return 255;
      const int v = b * 255 / (255 - s);
      return v > 255 ? 255 : v;
    }
    case 7: {
      if (s == 0) return 0;
      // s 128 and b 200 give 55*255/128 = 109, so the result is 146.
      const int v = (255 - b) * 255 / s;
      return 255 - (v > 255 ? 255 : v);
    }
    case 8: {
      // Below 128 the source doubles a product; from 128 up it goes through the mode-2 formula
      // with t = 2s - 255.
      if (s < 128) return 2 * s * b / 255;
      const int t = 2 * s - 255;
      return t + b - t * b / 255;
    }
    case 9: {
      if (s < 128) {
        // 65025 is 255*255, keeping the product in range; s 64 and b 128 give 127*128*127/65025 =
        // 31, so 97.
        const int v = b - (255 - 2 * s) * b * (255 - b) / 65025;
        return v < 0 ? 0 : v;
      }
      const int d = QXHAL_SoftLightTable[b] - b;
      // The upper half raises the backdrop by the table's gain over b, never by a negative amount,
      // scaled by 2s - 255.
      return b + (2 * s - 255) * (d > 0 ? d : 0) / 255;
    }
    case 10: return s > b ? s - b : b - s;
    case 11: return s + b - 2 * s * b / 255;
    default: return s;
  }
}

template <int kMode>
void PortableSeparable(const QXHAL_Lanes* s_lo, const QXHAL_Lanes* s_hi, const QXHAL_Lanes* b_lo,
                       const QXHAL_Lanes* b_hi, QXHAL_Lanes* r_lo, QXHAL_Lanes* r_hi) {
  // One call fills sixteen lanes, the low and high halves of a vector pair.
  for (int i = 0; i < 8; ++i) {
    r_lo->lane[i] = static_cast<uint16_t>(SeparableValue(kMode, s_lo->lane[i], b_lo->lane[i]));
    r_hi->lane[i] = static_cast<uint16_t>(SeparableValue(kMode, s_hi->lane[i], b_hi->lane[i]));
  }
}

struct Color {
  int blue, green, red;
};

// Weights 30/59/11 over 100, truncated; pure red 255 gives 76.
int Lum(const Color& c) { return (30 * c.red + 59 * c.green + 11 * c.blue) / 100; }

int Max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
int Min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

int Sat(const Color& c) { return Max3(c.blue, c.green, c.red) - Min3(c.blue, c.green, c.red); }

Color SetSat(const Color& c, int sat) {
  const int mx = Max3(c.blue, c.green, c.red), mn = Min3(c.blue, c.green, c.red);
  // A grey colour has no saturation to rescale and becomes black. md is the middle channel, the
  // sum minus max and min.
  if (mx == mn) return {0, 0, 0};
  const int md = c.blue + c.green + c.red - mx - mn;
  // With blue 50, green 100, red 200 and sat 100, md2 is 50*100/150 = 33, giving {0, 33, 100};
  // channels tied with the maximum all take sat.
  const int md2 = (md - mn) * sat / (mx - mn);
  auto one = [&](int v) { return v == mx ? sat : (v == md ? md2 : 0); };
  return {one(c.blue), one(c.green), one(c.red)};
}

Color ClipColor(const Color& c) {
  // Only one branch applies: a negative channel pulls all three toward the luminance until the
  // minimum is 0, otherwise a channel above 255 pulls them until the maximum is 255.
  const int l = Lum(c), n = Min3(c.blue, c.green, c.red), x = Max3(c.blue, c.green, c.red);
  Color r = c;
  if (n < 0) {
    r.blue = l + (c.blue - l) * l / (l - n);
    r.green = l + (c.green - l) * l / (l - n);
    r.red = l + (c.red - l) * l / (l - n);
  } else if (x > 255) {
    r.blue = l + (c.blue - l) * (255 - l) / (x - l);
    r.green = l + (c.green - l) * (255 - l) / (x - l);
    r.red = l + (c.red - l) * (255 - l) / (x - l);
  }
  return r;
}

Color SetLum(const Color& c, int l) {
  // The luminance difference is added to every channel before clipping.
  const int d = l - Lum(c);
  return ClipColor({c.blue + d, c.green + d, c.red + d});
}

uint16_t Narrow(int v) {
  // Saturates to the int16 range and keeps the bit pattern, so -1 is stored as 65535.
  return static_cast<uint16_t>(static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
}

template <int kMode>
void PortableNonSeparable(const QXHAL_Lanes* s_blue, const QXHAL_Lanes* s_green,
                          const QXHAL_Lanes* s_red, const QXHAL_Lanes* b_blue,
                          const QXHAL_Lanes* b_green, const QXHAL_Lanes* b_red, QXHAL_Lanes* r_blue,
                          QXHAL_Lanes* r_green, QXHAL_Lanes* r_red) {
  for (int i = 0; i < 8; ++i) {
    const Color cs = {s_blue->lane[i], s_green->lane[i], s_red->lane[i]};
    const Color cb = {b_blue->lane[i], b_green->lane[i], b_red->lane[i]};
    Color r;
    switch (kMode) {
      // Mode 21 gives the source the backdrop's saturation and luminance, 22 the backdrop the
      // source's saturation, 23 the source the backdrop's luminance, and the default (24) the
      // backdrop the source's luminance.
      case 21: r = SetLum(SetSat(cs, Sat(cb)), Lum(cb)); break;
      case 22: r = SetLum(SetSat(cb, Sat(cs)), Lum(cb)); break;
      case 23: r = SetLum(cs, Lum(cb)); break;
      default: r = SetLum(cb, Lum(cs)); break;
    }
    r_blue->lane[i] = Narrow(r.blue);
    r_green->lane[i] = Narrow(r.green);
    r_red->lane[i] = Narrow(r.red);
  }
}

// Separable kernels sit at their mode number, 0 to 11; non-separable modes 21 to 24 sit at mode
// minus 21.
const QXHAL_KernelTable kPortableTable = {
    {PortableSeparable<0>, PortableSeparable<1>, PortableSeparable<2>, PortableSeparable<3>,
     PortableSeparable<4>, PortableSeparable<5>, PortableSeparable<6>, PortableSeparable<7>,
     PortableSeparable<8>, PortableSeparable<9>, PortableSeparable<10>, PortableSeparable<11>},
    {PortableNonSeparable<21>, PortableNonSeparable<22>, PortableNonSeparable<23>,
     PortableNonSeparable<24>}};

// Set once by tests or benchmarks before compositors run; -1 means detect.
int g_forced_isa = -1;

}  // namespace

namespace {

QXHAL_KernelIsa ReadKernelIsa() {
#if defined(__i386__) || defined(__x86_64__)
  // The processor level's rule: SSE4.1 code counts on SSE2 to SSSE3 as well.
  const int level = QXHAL_GetCpuLevel();
  // AVX2 needs the SSE4.1 level as well as the feature bit; non-x86 builds always get the portable
  // level.
  if (level >= 6 && QXHAL_GetCpuFeatures().avx2) return QXHAL_ISA_AVX2;
  if (level >= 6) return QXHAL_ISA_SSE41;
  if (level >= 3) return QXHAL_ISA_SSE2;
#endif
  return QXHAL_ISA_PORTABLE;
}

}  // namespace

// Derived from the processor level's one reading of the feature words.
QXHAL_KernelIsa QXHAL_DetectKernelIsa() {
  // The static local is initialised on the first call only, so the feature words are read once.
  static const QXHAL_KernelIsa isa = ReadKernelIsa();
  return isa;
}

const QXHAL_KernelTable* QXHAL_KernelTableFor(QXHAL_KernelIsa isa) {
  // The comparison treats the enum as ordered levels, so any level above the detected one gets no
  // table.
  if (isa < QXHAL_ISA_PORTABLE || isa > QXHAL_DetectKernelIsa()) return nullptr;
  switch (isa) {
#if defined(__i386__) || defined(__x86_64__)
    case QXHAL_ISA_SSE2: return &QXHAL_KernelTableSse2();
    case QXHAL_ISA_SSE41: return &QXHAL_KernelTableSse41();
    case QXHAL_ISA_AVX2: {
      // A table of its own, so that the row routines can tell the level from the table.
      static const QXHAL_KernelTable table = QXHAL_KernelTableSse41();
      return &table;
    }
#endif
    case QXHAL_ISA_PORTABLE: return &kPortableTable;
    default: return nullptr;
  }
}

const QXHAL_KernelTable& QXHAL_BlendKernels() {
  // A forced level that has no table falls back to the portable table, not to the detected one.
  const QXHAL_KernelTable* table = QXHAL_KernelTableFor(
      g_forced_isa >= 0 ? static_cast<QXHAL_KernelIsa>(g_forced_isa) : QXHAL_DetectKernelIsa());
  return table ? *table : kPortableTable;
}

bool QXHAL_ForceKernelIsa(int isa) {
  if (isa < 0) {
    g_forced_isa = -1;
    return true;
  }
  // An unusable level is refused and the earlier setting is kept.
  if (!QXHAL_KernelTableFor(static_cast<QXHAL_KernelIsa>(isa))) return false;
  g_forced_isa = isa;
  return true;
}

QXHAL_SeparableKernel QXHAL_SeparableKernelFor(const QXHAL_KernelTable& table, int blend_mode) {
  // Modes outside 0..11 yield null, which the row routines take as the source being the blend
  // result.
  return blend_mode >= 0 && blend_mode <= 11 ? table.separable[blend_mode] : nullptr;
}

QXHAL_NonSeparableKernel QXHAL_NonSeparableKernelFor(const QXHAL_KernelTable& table,
                                                     int blend_mode) {
  return blend_mode >= 21 && blend_mode <= 24 ? table.non_separable[blend_mode - 21] : nullptr;
}

void QXHAL_DivideLanes(const QXHAL_Lanes* a, const QXHAL_Lanes* b, const QXHAL_Lanes* c,
                       const QXHAL_Lanes* d, QXHAL_Lanes* c_over_d, QXHAL_Lanes* a_over_b) {
  for (int i = 0; i < 8; ++i) {
    // A zero divisor yields -32768, which Narrow keeps, so the lane holds 32768; quotients above
    // 32767 saturate. The c/d result goes to the first output.
    const int ab =
        b->lane[i] ? static_cast<int>(a->lane[i]) / static_cast<int>(b->lane[i]) : -32768;
    const int cd =
        d->lane[i] ? static_cast<int>(c->lane[i]) / static_cast<int>(d->lane[i]) : -32768;
    a_over_b->lane[i] = Narrow(ab);
    c_over_d->lane[i] = Narrow(cd);
  }
}

QXHAL_Lanes QXHAL_LerpLanes(const QXHAL_Lanes& a, const QXHAL_Lanes& b, const QXHAL_Lanes& c) {
  QXHAL_Lanes r;
  for (int i = 0; i < 8; ++i) {
    // The sum is capped at 65535 before the truncating division; a 128, b 0, c 255 give 32640/255
    // = 128.
    int sum = b.lane[i] * (255 - a.lane[i]) + c.lane[i] * a.lane[i];
    if (sum > 65535) sum = 65535;
    r.lane[i] = static_cast<uint16_t>(sum / 255);
  }
  return r;
}

void QXHAL_LumLanes(const QXHAL_Lanes* red, const QXHAL_Lanes* green, const QXHAL_Lanes* blue,
                    QXHAL_Lanes* result) {
  // Same weights as Lum, but the planes are passed red first.
  for (int i = 0; i < 8; ++i)
    result->lane[i] =
        static_cast<uint16_t>((30 * red->lane[i] + 59 * green->lane[i] + 11 * blue->lane[i]) / 100);
}
