// Vector compositors and kernels beside the scalar paths doing the same rows: "qx" is the
// vector path, "peer" the graphics engine's row member (or the portable kernel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/row_compositors.h"
#include "simd/blend_kernels.h"
#include "simd/compositor_factory.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245 + 12345;
    b = (uint8_t)(seed >> 16);
  }
  return v;
}

struct Case {
  const char* name;
  int index;
  int blend;
  bool clip;
  QX_RowCompositeFunc member;
};

const Case kCases[] = {
    {"Argb2Argb_Normal", 1, 0, false, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_Multiply", 1, 1, true, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_SoftLight", 1, 9, false, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_Hue", 1, 21, false, QX_CompositeRow_Argb2Argb},
    {"Rgb2Argb_Blend_Clip_Screen", 7, 2, true, QX_CompositeRow_Rgb2Argb_Blend_Clip},
    {"Rgb2Argb_NoBlend_Clip", 10, -1, true, QX_CompositeRow_Rgb2Argb_NoBlend_Clip},
};

void Vector(benchmark::State& state, const Case& c) {
  const int width = (int)state.range(0);
  std::vector<uint8_t> src = Bytes((size_t)width * 4, 1), dest = Bytes((size_t)width * 4, 2);
  const std::vector<uint8_t> clip = Bytes((size_t)width, 3);
  CQXHAL_SIMDContext* comp = QXHAL_CreateCompositor(c.index, c.blend, width, 4, 4, nullptr);
  if (!comp) {
    state.SkipWithError("no compositor");
    return;
  }
  const uint8_t* k = c.clip ? clip.data() : nullptr;
  for (auto _ : state) {
    if (c.index == 1)
      QXHAL_CompositeRowAlphas(comp, src.data(), dest.data(), k, nullptr, nullptr);
    else
      QXHAL_CompositeRowDestAlpha(comp, src.data(), dest.data(), k, nullptr);
    benchmark::DoNotOptimize(dest.data());
  }
  comp->Release();
  delete comp;
  state.SetItemsProcessed(state.iterations() * width);
}

void Scalar(benchmark::State& state, const Case& c) {
  const int width = (int)state.range(0);
  std::vector<uint8_t> src = Bytes((size_t)width * 4, 1), dest = Bytes((size_t)width * 4, 2);
  const std::vector<uint8_t> clip = Bytes((size_t)width, 3);
  QX_RowArgs a;
  a.dest = dest.data();
  a.src = src.data();
  a.width = width;
  a.blend = c.blend;
  a.src_Bpp = 4;
  a.dest_Bpp = 4;
  a.clip = c.clip ? clip.data() : nullptr;
  for (auto _ : state) {
    c.member(a);
    benchmark::DoNotOptimize(dest.data());
  }
  state.SetItemsProcessed(state.iterations() * width);
}

// One kernel over a 4096-value row: best instruction set against the portable reference.
void Kernel(benchmark::State& state, int mode, QXHAL_KernelIsa isa) {
  const QXHAL_KernelTable* table = QXHAL_KernelTableFor(isa);
  if (!table) {
    state.SkipWithError("instruction set missing");
    return;
  }
  std::vector<QXHAL_Lanes> s(512), b(512), r(512);
  const std::vector<uint8_t> bytes = Bytes(512 * 16, 9);
  for (size_t i = 0; i < 512; ++i)
    for (int k = 0; k < 8; ++k) {
      s[i].lane[k] = bytes[i * 16 + k];
      b[i].lane[k] = bytes[i * 16 + 8 + k];
    }
  for (auto _ : state) {
    if (mode < 12) {
      const QXHAL_SeparableKernel kernel = table->separable[mode];
      for (size_t i = 0; i < 512; i += 2) kernel(&s[i], &s[i + 1], &b[i], &b[i + 1], &r[i], &r[i + 1]);
    } else {
      const QXHAL_NonSeparableKernel kernel = table->non_separable[mode - 21];
      for (size_t i = 0; i + 6 <= 512; i += 6)
        kernel(&s[i], &s[i + 1], &s[i + 2], &b[i], &b[i + 1], &b[i + 2], &r[i], &r[i + 1],
               &r[i + 2]);
    }
    benchmark::DoNotOptimize(r.data());
  }
}

const int kKernelModes[] = {1, 3, 6, 9, 11, 21, 24};

const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string(c.name) + "/qx").c_str(), Vector, c)
        ->Arg(640)
        ->Arg(4096);
    benchmark::RegisterBenchmark((std::string(c.name) + "/peer").c_str(), Scalar, c)
        ->Arg(640)
        ->Arg(4096);
  }
  for (int mode : kKernelModes) {
    const std::string name = "Kernel_mode" + std::to_string(mode);
    benchmark::RegisterBenchmark((name + "/qx").c_str(), Kernel, mode, QXHAL_DetectKernelIsa());
    benchmark::RegisterBenchmark((name + "/peer").c_str(), Kernel, mode, QXHAL_ISA_PORTABLE);
  }
  return true;
}();

}  // namespace
