/*
 * Decodes PNG bytes into new engine bitmaps and draws them on a window's device context. Each
 * decode makes its own codec manager and decoder and asks for 8-bit, gray-expanded, BGR-ordered
 * output. It then sizes a bitmap from the decoder's report and reads every row of every pass into
 * it. Any failure returns null and frees whatever was made.
 */
#include "png_resource.h"

#include "codec/codec_module_manager.h"
#include "codec/png_module.h"
#include "graphics/dib_bitmap.h"
#include "graphics/win/windows_device.h"
#include "wide_text.h"

namespace {

// Holds the private codec manager and the decoder of one decode, released on every path.
struct PngDecodeScope {
  // The manager is private to one decode and is destroyed with the scope, after the decoder.
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ICodec_PngDecoder* decoder = nullptr;
  ~PngDecodeScope() {
    delete decoder;
    CCodec_ModuleManager::Destroy(manager);
  }
};

bool RequestTransforms(ICodec_PngDecoder* decoder) {
  decoder->SetStrip16();
  // PNG colour types: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGB with alpha. Any other
  // value stops the decode.
  switch (decoder->GetColorType()) {
    case 0: decoder->SetExpandGray(); return true;
    case 2:
    case 3:
      decoder->SetPaletteToRgb();
      decoder->SetBgrOrder();
      return true;
    case 4:
    case 6:
      decoder->SetExpandGray();
      decoder->SetGrayToRgb();
      decoder->SetBgrOrder();
      return true;
    default: return false;
  }
}

int FormatForColorType(int colorType) {
  switch (colorType) {
    case 0: return QX_DIB_8bppRgb;
    case 2: return QX_DIB_Rgb;
    case 6: return QX_DIB_Argb;
    default: return QX_DIB_Invalid;
  }
}

}  // namespace

CQX_DIBitmap* DecodePngBytes(const unsigned char* data, size_t size) {
  PngDecodeScope scope;
  if (!scope.manager || !scope.manager->GetPngModule()) return nullptr;
  scope.decoder = scope.manager->GetPngModule()->CreateDecoder(data, size, nullptr);
  if (!scope.decoder || !RequestTransforms(scope.decoder)) return nullptr;
  scope.decoder->SetScreenGamma(2.2);
  const int passes = scope.decoder->GetPassCount();
  scope.decoder->ApplyTransforms();
  const int width = scope.decoder->GetWidth();
  const int height = scope.decoder->GetHeight();
  // The colour type is asked for again after the transforms are applied; a type with no format
  // here gives null.
  const int format = FormatForColorType(scope.decoder->GetColorType());
  if (format == QX_DIB_Invalid) return nullptr;
  auto* bitmap = new CQX_DIBitmap;
  if (!bitmap) return nullptr;
  if (!bitmap->Create(width, height, format) || !bitmap->GetBuffer()) {
    delete bitmap;
    return nullptr;
  }
  // The bitmap starts with all bits set, so any pixel no pass writes keeps that value.
  bitmap->Clear(0xFFFFFFFF);
  // An interlaced image has several passes, and each pass reads every row again into the same
  // scanline.
  for (int pass = 0; pass < passes; ++pass) {
    for (int row = 0; row < height; ++row) {
      if (!scope.decoder->ReadScanline(pass, row, bitmap->GetScanline(row))) {
        delete bitmap;
        return nullptr;
      }
    }
  }
  return bitmap;
}

CQX_DIBitmap* LoadPNGResource(UINT id) {
  HMODULE module = ResourceInstance();
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (!found) return nullptr;
  HGLOBAL loaded = ::LoadResource(module, found);
  const auto* data = static_cast<const unsigned char*>(loaded ? ::LockResource(loaded) : nullptr);
  if (!data) return nullptr;
  // A resource needs no unlocking or freeing; its bytes stay mapped with the module.
  return DecodePngBytes(data, ::SizeofResource(module, found));
}

void DrawEngineBitmap(HDC dc, const CQX_DIBitmap* bitmap, int left, int top, int width,
                      int height) {
  // Nothing is drawn for a null context, a null bitmap or an empty area.
  if (!dc || !bitmap || width <= 0 || height <= 0) return;
  // The engine chooses the driver for the context (the GDI display driver for a window's).
  CQX_WindowsDevice device(dc, 0, 0, 2);
  device.StretchBitmap(bitmap, left, top, width, height);
}
