/*
 * Keeps one process-wide ICC translator and one CMYK converter in atomics: each setter swaps in
 * its argument and returns the previous one, and each getter reads the current one. Also packs
 * 4-byte rows into 3-byte rows.
 */
#include "simd/icc_translate.h"

#include <atomic>

namespace {
std::atomic<QXHAL_IccTranslator> g_translator{nullptr};
std::atomic<QXHAL_CmykConverter> g_cmyk{nullptr};
}  // namespace

QXHAL_IccTranslator QXHAL_SetIccTranslator(QXHAL_IccTranslator translator) {
  return g_translator.exchange(translator);
}

QXHAL_IccTranslator QXHAL_GetIccTranslator() { return g_translator.load(); }

QXHAL_CmykConverter QXHAL_SetCmykConverter(QXHAL_CmykConverter converter) {
  return g_cmyk.exchange(converter);
}

QXHAL_CmykConverter QXHAL_GetCmykConverter() { return g_cmyk.load(); }

void QXHAL_PackPixels3(const uint8_t* src, uint8_t* dest, int pixels) {
  // Drops byte 3 of every pixel: `src` needs 4 * pixels bytes and `dest` needs 3 * pixels.
  for (int i = 0; i < pixels; ++i, src += 4, dest += 3) {
    dest[0] = src[0];
    dest[1] = src[1];
    dest[2] = src[2];
  }
}
