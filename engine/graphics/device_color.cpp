/*
 * Bridges device colours to the codec module's colour management. An ICC transform is used only
 * when the graphics module, its codec manager and that manager's ICC module are all present.
 * Otherwise QX_DecodeDeviceColor returns RGB colours unchanged and converts CMYK colours with the
 * built-in formula.
 */
#include "graphics/device_color.h"

#include "codec/codec_interfaces.h"
#include "graphics/dib_convert.h"
#include "graphics/graphics_module.h"

namespace {

// Returns null at any missing link in the chain from graphics module to ICC module.
ICodec_IccModule* IccModule() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  CCodec_ModuleManager* manager = module ? module->GetCodecModule() : nullptr;
  return manager ? manager->GetIccModule() : nullptr;
}

}  // namespace

void* QX_ReachableIccTransform(void* icc_transform) {
  return icc_transform && IccModule() ? icc_transform : nullptr;
}

bool QX_TranslateIccScanline(void* icc_transform, uint8_t* dest, const uint8_t* src, int pixels) {
  ICodec_IccModule* icc = icc_transform ? IccModule() : nullptr;
  if (!icc) return false;
  icc->TranslateScanline(static_cast<CCodec_IccTransform*>(icc_transform), dest, src, pixels);
  return true;
}

uint32_t QX_DecodeDeviceColor(uint32_t color, int alpha_flag, void* icc_transform) {
  const bool cmyk = QX_AlphaFlagIsCmyk(alpha_flag);
  icc_transform = QX_ReachableIccTransform(icc_transform);
  // An RGB colour with no usable transform needs no conversion and keeps its own top-byte alpha.
  if (!cmyk && !icc_transform) return color;
  uint32_t alpha;
  if (!cmyk) alpha = color >> 24;
  else if (alpha_flag & QX_ALPHAFLAG_USE_FILL)
    alpha = static_cast<uint32_t>(QX_AlphaFlagFillAlpha(alpha_flag));
  else alpha = static_cast<uint32_t>(QX_AlphaFlagStrokeAlpha(alpha_flag));
  uint8_t red, green, blue;
  if (icc_transform) {
    // CMYK goes in ink order; RGB in memory order, which is blue, green, red.
    uint8_t in[4];
    QX_ColorToPixelBytes(color, cmyk, in);
    uint8_t out[4] = {};
    QX_TranslateIccScanline(icc_transform, out, in, 1);
    blue = out[0];
    green = out[1];
    red = out[2];
  } else {
    // Cyan is the top byte and black the lowest, matching the alpha-flag layout.
    QX_CmykToRgbBytes(static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                      static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), &red, &green,
                      &blue);
  }
  // The result is packed as alpha, red, green, blue from the high byte to the low.
  return (alpha << 24) | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
         blue;
}
