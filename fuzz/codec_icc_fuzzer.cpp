// ICC profiles from documents and images: the colour space read from the header, and transforms
// to sRGB and to CMYK (with a built-in CMYK profile from the module's own conversion) used on a
// few colours and pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codec/icc_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 18) return 0;
  // The module's caches keep every transform for the module's life, so a module per input: one
  // kept for the whole run would hold a transform for each distinct profile it was ever given.
  CCodec_IccModule owned;
  CCodec_IccModule* module = &owned;
  const uint8_t* profile = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  const uint32_t space = module->GetProfileColorSpace(profile, length);
  const int components = 1 + data[0] % 4;
  CCodec_IccTransform* to_rgb =
      module->CreateTransformToSrgb(profile, length, components, data[0] >> 6, 0);
  if (to_rgb) {
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    float out[4] = {};
    module->TranslateColor(to_rgb, color, out);
    uint8_t pixels[16 * 4] = {1, 2, 3, 4, 250, 128, 0, 255};
    uint8_t rgb[16 * 4];
    module->TranslateScanline(to_rgb, rgb, pixels, 16);
    module->DestroyTransform(to_rgb);
  }
  // The same bytes as source and destination of a cached transform.
  CCodec_IccProfileInfo source;
  source.color_space = space;
  source.source_kind = 1;
  source.data = profile;
  source.size = length;
  CCodec_IccProfileInfo srgb;
  srgb.source_kind = 2;
  srgb.color_space = kIccSpaceRgb;
  CCodec_IccTransform* cached =
      module->CreateCachedTransform(&source, &srgb, nullptr, data[0] & 3, 0, 0, 0);
  if (cached) {
    uint8_t pixels[8 * 4] = {9, 8, 7, 6, 5, 4, 3, 2};
    uint8_t rgb[8 * 4];
    module->TranslateScanline(cached, rgb, pixels, 8);
    // The same request again is answered from the cache.
    if (module->CreateCachedTransform(&source, &srgb, nullptr, data[0] & 3, 0, 0, 0) != cached)
      std::abort();
  }
  return 0;
}
