#include "png_resource.h"

#include "codec/codec_module_manager.h"
#include "codec/png_module.h"
#include "graphics/dib_bitmap.h"
#include "wide_text.h"

#include <vector>

namespace {

// Holds the private codec manager and the decoder of one decode, released on every path.
struct PngDecodeScope {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ICodec_PngDecoder* decoder = nullptr;
  ~PngDecodeScope() {
    delete decoder;
    CCodec_ModuleManager::Destroy(manager);
  }
};

bool RequestTransforms(ICodec_PngDecoder* decoder) {
  decoder->SetStrip16();
  switch (decoder->GetColorType()) {
    case 0:
      decoder->SetExpandGray();
      return true;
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
    default:
      return false;
  }
}

int FormatForColorType(int colorType) {
  switch (colorType) {
    case 0:
      return QX_DIB_8bppRgb;
    case 2:
      return QX_DIB_Rgb;
    case 6:
      return QX_DIB_Argb;
    default:
      return QX_DIB_Invalid;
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
  const int format = FormatForColorType(scope.decoder->GetColorType());
  if (format == QX_DIB_Invalid) return nullptr;
  auto* bitmap = new CQX_DIBitmap;
  if (!bitmap) return nullptr;
  if (!bitmap->Create(width, height, format) || !bitmap->GetBuffer()) {
    delete bitmap;
    return nullptr;
  }
  bitmap->Clear(0xFFFFFFFF);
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
  return DecodePngBytes(data, ::SizeofResource(module, found));
}

void DrawEngineBitmap(HDC dc, const CQX_DIBitmap* bitmap, int left, int top, int width, int height) {
  if (!dc || !bitmap || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0 || width <= 0 || height <= 0) return;
  const int w = bitmap->GetWidth();
  const int h = bitmap->GetHeight();
  // A top-down 32-bit copy: premultiplied for blending when the bitmap has alpha, opaque otherwise.
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  const int format = bitmap->GetFormat();
  for (int y = 0; y < h; ++y) {
    const unsigned char* source = bitmap->GetScanline(y);
    unsigned char* target = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    for (int x = 0; x < w; ++x, target += 4) {
      if (format == QX_DIB_Argb) {
        const unsigned a = source[x * 4 + 3];
        for (int c = 0; c < 3; ++c) target[c] = static_cast<unsigned char>((source[x * 4 + c] * a + 127) / 255);
        target[3] = static_cast<unsigned char>(a);
      } else if (format == QX_DIB_Rgb) {
        target[0] = source[x * 3];
        target[1] = source[x * 3 + 1];
        target[2] = source[x * 3 + 2];
        target[3] = 255;
      } else {
        target[0] = target[1] = target[2] = source[x];
        target[3] = 255;
      }
    }
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section) return;
  memcpy(bits, pixels.data(), pixels.size());
  HDC memory = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(memory, section);
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const int mode = ::SetStretchBltMode(dc, HALFTONE);
  ::AlphaBlend(dc, left, top, width, height, memory, 0, 0, w, h, blend);
  ::SetStretchBltMode(dc, mode);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::DeleteObject(section);
}
