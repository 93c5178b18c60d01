#ifndef SIMD_ICC_TRANSLATE_H_
#define SIMD_ICC_TRANSLATE_H_

#include <cstdint>

// Translates `pixels` pixels of `src` through an ICC transform handle into `dest`. The graphics
// engine registers the scanline translation of its codec module's ICC module; without one the
// compositors that translate colours cannot be created.
typedef void (*QXHAL_IccTranslator)(void* transform, uint8_t* dest, const uint8_t* src, int pixels);

// Returns the translator it replaces; null removes it.
QXHAL_IccTranslator QXHAL_SetIccTranslator(QXHAL_IccTranslator translator);
QXHAL_IccTranslator QXHAL_GetIccTranslator();

// Converts one CMYK pixel to red, green, blue bytes without a profile (the graphics engine's
// built-in conversion, registered beside the translator); the CMYK gray classes need it.
typedef void (*QXHAL_CmykConverter)(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* red,
                                    uint8_t* green, uint8_t* blue);
QXHAL_CmykConverter QXHAL_SetCmykConverter(QXHAL_CmykConverter converter);
QXHAL_CmykConverter QXHAL_GetCmykConverter();

// Copies the first three bytes of each of `pixels` 4-byte pixels into a 3-byte row: transforms
// are made for 3-byte pixels, so a 4-byte row is packed before translation.
void QXHAL_PackPixels3(const uint8_t* src, uint8_t* dest, int pixels);

#endif  // SIMD_ICC_TRANSLATE_H_
