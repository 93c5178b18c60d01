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

// Gray of every pixel of a BGR image.
void GrayFromBgr_qx(benchmark::State& state) {
  const int size = (int)state.range(0);
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  for (auto _ : state) {
    std::unique_ptr<CQX_DIBitmap> gray(rgb->ConvertedCopy(QX_DIB_ByteMask));
    benchmark::DoNotOptimize(gray.get());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

void GrayFromBgr_peer(benchmark::State& state) {
  const int size = (int)state.range(0);
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray_profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_BGR_8, gray_profile, TYPE_GRAY_8,
                                               INTENT_PERCEPTUAL, 0);
  std::unique_ptr<CQX_DIBitmap> gray(new CQX_DIBitmap);
  gray->Create(size, size, QX_DIB_ByteMask);
  for (auto _ : state) {
    cmsDoTransformLineStride(transform, rgb->GetBuffer(), gray->GetBuffer(), size, size,
                             rgb->m_Pitch, gray->m_Pitch, 0, 0);
    benchmark::DoNotOptimize(gray->GetBuffer());
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(gray_profile);
  cmsFreeToneCurve(curve);
  cmsCloseProfile(srgb);
  state.SetItemsProcessed(state.iterations() * size * size);
}

// BGR to BGRA with opaque alpha.
void ArgbFromBgr_qx(benchmark::State& state) {
  const int size = (int)state.range(0);
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  for (auto _ : state) {
    std::unique_ptr<CQX_DIBitmap> argb(rgb->ConvertedCopy(QX_DIB_Argb));
    benchmark::DoNotOptimize(argb.get());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

void ArgbFromBgr_peer(benchmark::State& state) {
  const int size = (int)state.range(0);
  std::unique_ptr<CQX_DIBitmap> rgb = MakeRgb(size);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_BGR_8, srgb, TYPE_BGRA_8,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NULLTRANSFORM);
  std::unique_ptr<CQX_DIBitmap> argb(new CQX_DIBitmap);
  argb->Create(size, size, QX_DIB_Argb);
  for (auto _ : state) {
    cmsDoTransformLineStride(transform, rgb->GetBuffer(), argb->GetBuffer(), size, size,
                             rgb->m_Pitch, argb->m_Pitch, 0, 0);
    benchmark::DoNotOptimize(argb->GetBuffer());
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  state.SetItemsProcessed(state.iterations() * size * size);
}

// Bitmaps read the module's large-buffer threshold, so the module lives for the whole run.
struct ModuleForBenchmarks {
  ModuleForBenchmarks() { CQX_GraphicsModule::Create(); }
  ~ModuleForBenchmarks() { CQX_GraphicsModule::Destroy(); }
} g_module;

}  // namespace

BENCHMARK(GrayFromBgr_qx)->Name("GrayFromBgr/qx")->Arg(256)->Arg(1024);
BENCHMARK(GrayFromBgr_peer)->Name("GrayFromBgr/peer")->Arg(256)->Arg(1024);
BENCHMARK(ArgbFromBgr_qx)->Name("ArgbFromBgr/qx")->Arg(256)->Arg(1024);
BENCHMARK(ArgbFromBgr_peer)->Name("ArgbFromBgr/peer")->Arg(256)->Arg(1024);
