// The graphics engine's pixel-format conversions beside lcms2 doing the same pixel work.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <memory>

#include "graphics/dib_bitmap.h"
#include "graphics/graphics_module.h"

namespace {

std::unique_ptr<CQX_DIBitmap> MakeRgb(int size) {
  std::unique_ptr<CQX_DIBitmap> bitmap(new CQX_DIBitmap);
  if (!bitmap->Create(size, size, QX_DIB_Rgb)) return nullptr;
  uint32_t seed = 12345;
  for (int y = 0; y < size; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < size * 3; ++x) {
      seed = seed * 1103515245 + 12345;
      row[x] = (uint8_t)(seed >> 16);
    }
  }
  return bitmap;
}

// A copy of a BGR image in `format` (ByteMask: gray of every pixel; Argb: opaque alpha added).
void FromBgr_qx(benchmark::State& state, int format) {
  const int size = (int)state.range(0);
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  for (auto _ : state) {
    std::unique_ptr<CQX_DIBitmap> copy(rgb->ConvertedCopy(format));
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

// The same pixel work through lcms2: into a gray profile, or a null transform adding alpha.
void FromBgr_peer(benchmark::State& state, int format) {
  const int size = (int)state.range(0);
  const bool gray = format == QX_DIB_ByteMask;
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsToneCurve* curve = gray ? cmsBuildGamma(nullptr, 2.2) : nullptr;
  cmsHPROFILE out_profile = gray ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : srgb;
  cmsHTRANSFORM transform =
      cmsCreateTransform(srgb, TYPE_BGR_8, out_profile, gray ? TYPE_GRAY_8 : TYPE_BGRA_8,
                         INTENT_PERCEPTUAL, gray ? 0 : cmsFLAGS_NULLTRANSFORM);
  std::unique_ptr<CQX_DIBitmap> out(new CQX_DIBitmap);
  out->Create(size, size, format);
  for (auto _ : state) {
    cmsDoTransformLineStride(transform, rgb->GetBuffer(), out->GetBuffer(), size, size, rgb->pitch,
                             out->pitch, 0, 0);
    benchmark::DoNotOptimize(out->GetBuffer());
  }
  cmsDeleteTransform(transform);
  if (gray) {
    cmsCloseProfile(out_profile);
    cmsFreeToneCurve(curve);
  }
  cmsCloseProfile(srgb);
  state.SetItemsProcessed(state.iterations() * size * size);
}

// Bitmaps read the module's large-buffer threshold, so the module lives for the whole run.
struct ModuleForBenchmarks {
  ModuleForBenchmarks() { CQX_GraphicsModule::Create(); }
  ~ModuleForBenchmarks() { CQX_GraphicsModule::Destroy(); }
} g_module;

}  // namespace

BENCHMARK_CAPTURE(FromBgr_qx, gray, QX_DIB_ByteMask)->Name("GrayFromBgr/qx")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(FromBgr_peer, gray, QX_DIB_ByteMask)
    ->Name("GrayFromBgr/peer")
    ->Arg(256)
    ->Arg(1024);
BENCHMARK_CAPTURE(FromBgr_qx, argb, QX_DIB_Argb)->Name("ArgbFromBgr/qx")->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(FromBgr_peer, argb, QX_DIB_Argb)->Name("ArgbFromBgr/peer")->Arg(256)->Arg(1024);
