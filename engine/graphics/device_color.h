#ifndef GRAPHICS_DEVICE_COLOR_H_
#define GRAPHICS_DEVICE_COLOR_H_

#include <cstdint>

// Alpha-flag layout shared by the drivers: fill alpha in bits 0-7, a non-zero colour-type byte in
// bits 8-15 marks a CMYK colour (cyan in the top byte), stroke alpha in bits 16-23, and bit 24
// chooses the fill alpha.
enum : int { QX_ALPHAFLAG_USE_FILL = 0x1000000 };

inline bool QX_AlphaFlagIsCmyk(int alpha_flag) { return ((alpha_flag >> 8) & 0xFF) != 0; }
inline int QX_AlphaFlagFillAlpha(int alpha_flag) { return alpha_flag & 0xFF; }
inline int QX_AlphaFlagStrokeAlpha(int alpha_flag) { return (alpha_flag >> 16) & 0xFF; }

// The ARGB a device draws for `color`: RGB colours pass unchanged, CMYK colours go through the
// profile of `icc_transform` when the codec module's colour management is reachable, else through
// the built-in CMYK-to-RGB conversion. The alpha of a CMYK colour comes from the alpha flag.
uint32_t QX_DecodeDeviceColor(uint32_t color, int alpha_flag, void* icc_transform);

// The ICC transform when the graphics module can reach a colour-management module, else null.
void* QX_ReachableIccTransform(void* icc_transform);

// Translates `pixels` pixels through the transform with the codec module's colour management; false
// (nothing written) when that is not reachable.
bool QX_TranslateIccScanline(void* icc_transform, uint8_t* dest, const uint8_t* src, int pixels);

#endif  // GRAPHICS_DEVICE_COLOR_H_
