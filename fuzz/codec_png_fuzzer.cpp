// The pull PNG decoder with the application's transforms, line by line and whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/png_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCodec_PngModule module;
  CCodec_ImageAttributes attributes;
  ICodec_PngDecoder* decoder = module.CreateDecoder(data, size, &attributes);
  if (!decoder) return 0;
  // Keep the work bounded: libpng accepts images far larger than a fuzzer input describes.
  if (static_cast<uint64_t>(decoder->GetWidth()) * decoder->GetHeight() > (1u << 20)) {
    delete decoder;
    return 0;
  }
  decoder->SetStrip16();
  decoder->SetExpandGray();
  decoder->SetPaletteToRgb();
  decoder->SetGrayToRgb();
  decoder->SetBgrOrder();
  decoder->SetScreenGamma(2.2);
  int passes = decoder->GetPassCount();
  if (decoder->ApplyTransforms()) {
    std::vector<uint8_t> row(decoder->GetRowBytes() + 1);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < decoder->GetHeight(); ++y)
        if (!decoder->ReadScanline(pass, y, row.data())) pass = passes, y = decoder->GetHeight();
    decoder->ReadImage();
  }
  delete decoder;
  return 0;
}
