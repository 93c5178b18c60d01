#ifndef QX_SIMD_ICC_TRANSLATE_H_
#define QX_SIMD_ICC_TRANSLATE_H_

#include <cstdint>

// Translates `pixels` pixels of `src` through an ICC transform handle into `dest`. The graphics
// engine registers the scanline translation of its codec module's ICC module; without one the
// compositors that translate colours cannot be created.
typedef void (*QXHAL_IccTranslator)(void* transform, uint8_t* dest, const uint8_t* src,
                                    int pixels);

// Returns the translator it replaces; null removes it.
QXHAL_IccTranslator QXHAL_SetIccTranslator(QXHAL_IccTranslator translator);
QXHAL_IccTranslator QXHAL_GetIccTranslator();

// Copies the first three bytes of each of `pixels` 4-byte pixels into a 3-byte row: transforms
// are made for 3-byte pixels, so a 4-byte row is packed before translation.
void QXHAL_PackPixels3(const uint8_t* src, uint8_t* dest, int pixels);

#endif  // QX_SIMD_ICC_TRANSLATE_H_
