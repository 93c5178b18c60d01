/*
 * Turns a table index into a compositor and drives single rows through it. QXHAL_CreateCompositor
 * picks a factory function from QXHAL_CompositorFactories, constructs the object and runs its
 * Init, and releases and deletes it again if Init fails. Each row wrapper on an initialised
 * compositor runs three steps: a Load method chosen by which rows the caller has, then Run through
 * Finish, then StoreRow, or StoreRowDestAlpha when a destination alpha row must be written back.
 * Several wrappers only reorder their arguments or pass null for a clip or alpha row, then call
 * another wrapper, which does the null check and the three steps.
 */
#include "simd/compositor_factory.h"

#include "simd/argb_compositors.h"
#include "simd/argb_transform_compositors.h"
#include "simd/fill_compositors.h"
#include "simd/gray_compositors.h"
#include "simd/mask_compositors.h"
#include "simd/rgb_compositors.h"

namespace {

// Blend-aware classes receive the mode in their constructor and again in Init.
template <typename T>
CQXHAL_SIMDContext* Make(int blend_mode) {
  return new T(blend_mode);
}

// Classes without an inner compositor ignore the blend mode at construction.
template <typename T>
CQXHAL_SIMDContext* MakePlain(int) {
  return new T;
}

}  // namespace

// Every index of the table; 0 and 8 stay empty.
const QXHAL_CompositorFactory QXHAL_CompositorFactories[QXHAL_COMPOSITOR_FACTORY_COUNT] = {
    nullptr,
    Make<CQXHAL_SIMDComp_Context_Argb2Argb>,              // 1
    MakePlain<CQXHAL_SIMDComp_Comtext_Cmyka2Mask>,        // 2
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Mask>,         // 3
    MakePlain<CQXHAL_SIMDComp_Context_Rgba2Mask>,         // 4
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Mask>,          // 5
    Make<CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip>,  // 6
    Make<CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip>,    // 7
    nullptr,
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend>,                    // 9
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip>,               // 10
    Make<CQXHAL_SIMDComp_Context_Argb2Rgb_Blend>,                           // 11
    Make<CQXHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip>,                     // 12
    Make<CQXHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip>,                       // 13
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip>,                // 14
    Make<CQXHAL_SIMDComp_Context_Argb2Argb_Transform>,                      // 15
    Make<CQXHAL_SIMDComp_Context_Argb2Rgb_Blend_Transform>,                 // 16
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform>,          // 17
    Make<CQXHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder>,                   // 18
    Make<CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder>,       // 19
    Make<CQXHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder>,              // 20
    Make<CQXHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder>,        // 21
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder>,       // 22
    Make<CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder>,         // 23
    Make<CQXHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder>,          // 24
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder>,  // 25
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip_RgbByteOrder>,   // 26
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Graya>,                          // 27
    MakePlain<CQXHAL_SIMDComp_Context_Argb2Gray>,                           // 28
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Graya>,                           // 29
    MakePlain<CQXHAL_SIMDComp_Context_Rgb2Gray>,                            // 30
    MakePlain<CQXHAL_SIMDComp_Cmyka2Graya>,                                 // 31
    MakePlain<CQXHAL_SIMDComp_Cmyka2Gray>,                                  // 32
    MakePlain<CQXHAL_SIMDComp_BitMask2Graya>,                               // 33
    MakePlain<CQXHAL_SIMDComp_BitMask2Gray>,                                // 34
    MakePlain<CQXHAL_SIMDComp_BitMask2Mask>,                                // 35
    MakePlain<CQXHAL_SIMDComp_BitMask2Argb>,                                // 36
    MakePlain<CQXHAL_SIMDComp_BitMask2Argb_RgbByteOrder>,                   // 37
    MakePlain<CQXHAL_SIMDComp_BitMask2Rgb>,                                 // 38
    MakePlain<CQXHAL_SIMDComp_BitMask2Rgb_RgbByteOrder>,                    // 39
    MakePlain<CQXHAL_SIMDComp_ByteMask2Mask>,                               // 40
    MakePlain<CQXHAL_SIMDComp_ByteMask2Graya>,                              // 41
    MakePlain<CQXHAL_SIMDComp_ByteMask2Gray>,                               // 42
    MakePlain<CQXHAL_SIMDComp_ByteMask2Argb>,                               // 43
    MakePlain<CQXHAL_SIMDComp_ByteMask2Rgba>,                               // 44
    MakePlain<CQXHAL_SIMDComp_ByteMask2Argb_RgbByteOrder>,                  // 45
    MakePlain<CQXHAL_SIMDComp_ByteMask2Rgb>,                                // 46
    MakePlain<CQXHAL_SIMDComp_ByteMask2Rgb_RgbByteOrder>,                   // 47
    MakePlain<CQXHAL_SIMDComp_DIBitmapCompositeRect>,                       // 48
    MakePlain<CQXHAL_SIMDComp_1bppPal2Graya>,                               // 49
    MakePlain<CQXHAL_SIMDComp_1bppPal2Gray>,                                // 50
    MakePlain<CQXHAL_SIMDComp_1bppRgb2Argb_NoBlend>,                        // 51
    MakePlain<CQXHAL_SIMDComp_1bppRgb2Argb_NoBlend_RgbByteOrder>,           // 52
    MakePlain<CQXHAL_SIMDComp_1bppRgb2Rgba_NoBlend>,                        // 53
    MakePlain<CQXHAL_SIMDComp_1bppRgb2Rgb_NoBlend>,                         // 54
    MakePlain<CQXHAL_SIMDComp_1bppRgb2Rgb_NoBlend_RgbByteOrder>,            // 55
    MakePlain<CQXHAL_SIMDComp_8bppPal2Graya>,                               // 56
    MakePlain<CQXHAL_SIMDComp_8bppPal2Gray>,                                // 57
    MakePlain<CQXHAL_SIMDComp_8bppRgb2Argb_NoBlend>,                        // 58
    MakePlain<CQXHAL_SIMDComp_8bppRgb2Argb_NoBlend_RgbByteOrder>,           // 59
    MakePlain<CQXHAL_SIMDComp_8bppRgb2Rgba_NoBlend>,                        // 60
    MakePlain<CQXHAL_SIMDComp_8bppRgb2Rgb_NoBlend>,                         // 61
    MakePlain<CQXHAL_SIMDComp_8bppRgb2Rgb_NoBlend_RgbByteOrder>,            // 62
};

CQXHAL_SIMDContext* QXHAL_CreateCompositor(int index, int blend_mode, int width, int src_Bpp,
                                           int dest_Bpp, void* icc_transform) {
  // Bounds the table look-up: an index of −1 or 63 gives null instead of reading outside the
  // array.
  if (index < 0 || index >= QXHAL_COMPOSITOR_FACTORY_COUNT) return nullptr;
  const QXHAL_CompositorFactory factory = QXHAL_CompositorFactories[index];
  // Entries 0 and 8 are null and end here.
  if (!factory) return nullptr;
  // The factory only takes the blend mode; width, pixel sizes and the colour transform reach the
  // object through Init alone.
  CQXHAL_SIMDContext* compositor = factory(blend_mode);
  if (!compositor) return nullptr;
  // Init gets the blend mode again; classes built by MakePlain see it only here.
  if (!compositor->Init(blend_mode, width, src_Bpp, dest_Bpp, icc_transform)) {
    // Release runs before delete, the same order the caller owes any compositor this function
    // returns.
    compositor->Release();
    delete compositor;
    return nullptr;
  }
  return compositor;
}

namespace {

// Because && stops at a zero load result, Run is skipped when the load fails; any nonzero Run
// result becomes 1.
int Finish(CQXHAL_SIMDContext* c, int loaded) { return loaded && c->Run() ? 1 : 0; }

}  // namespace

int QXHAL_CompositeRow(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                       const uint8_t* clip) {
  if (!c) return 0;
  // The store is reached only when Finish gives 1, so a row whose load or Run failed is not
  // stored.
  return Finish(c, c->LoadRow(src, dest, clip)) && c->StoreRow(dest) ? 1 : 0;
}

int QXHAL_CompositeRowSourceLast(CQXHAL_SIMDContext* c, uint8_t* dest, const uint8_t* clip,
                                 const uint8_t* src) {
  // The same row with the source pointer given last.
  return QXHAL_CompositeRow(c, src, dest, clip);
}

// No source row: the compositor works from the clip and the destination alone.
int QXHAL_CompositeClipOnlyRow(CQXHAL_SIMDContext* c, uint8_t* dest, const uint8_t* clip) {
  if (!c) return 0;
  return Finish(c, c->LoadClipOnlyRow(dest, clip)) && c->StoreRow(dest) ? 1 : 0;
}

int QXHAL_CompositeRowNoClip(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest) {
  if (!c) return 0;
  // Load without a clip row, followed by the plain StoreRow.
  return Finish(c, c->LoadRowNoClip(src, dest)) && c->StoreRow(dest) ? 1 : 0;
}

// A separate source alpha row goes to the load; StoreRow takes no alpha row, so none is written
// back.
int QXHAL_CompositeRowSrcAlpha(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                               const uint8_t* clip, const uint8_t* src_alpha) {
  if (!c) return 0;
  return Finish(c, c->LoadRowSrcAlpha(src, dest, clip, src_alpha)) && c->StoreRow(dest) ? 1 : 0;
}

// Destination alpha is read by the load and written back by StoreRowDestAlpha, which is why it is
// not const.
int QXHAL_CompositeRowDestAlpha(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                const uint8_t* clip, uint8_t* dest_alpha) {
  if (!c) return 0;
  // Load, Run and the alpha-aware store in one expression, evaluated left to right and stopping at
  // the first 0.
  return Finish(c, c->LoadRowDestAlpha(src, dest, clip, dest_alpha)) &&
                 c->StoreRowDestAlpha(dest, dest_alpha)
             ? 1
             : 0;
}

// Argument order with the clip last; forwards unchanged.
int QXHAL_CompositeRowDestAlphaClipLast(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                        uint8_t* dest_alpha, const uint8_t* clip) {
  return QXHAL_CompositeRowDestAlpha(c, src, dest, clip, dest_alpha);
}

// Passes a null clip, which the shared path hands on to LoadRowDestAlpha.
int QXHAL_CompositeRowDestAlphaNoClip(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                      uint8_t* dest_alpha) {
  return QXHAL_CompositeRowDestAlpha(c, src, dest, nullptr, dest_alpha);
}

// Both alpha rows go to one load; the store writes dest and dest_alpha.
int QXHAL_CompositeRowAlphas(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                             const uint8_t* clip, uint8_t* dest_alpha, const uint8_t* src_alpha) {
  if (!c) return 0;
  return Finish(c, c->LoadRowAlphas(src, dest, clip, dest_alpha, src_alpha)) &&
                 c->StoreRowDestAlpha(dest, dest_alpha)
             ? 1
             : 0;
}

// LoadRowAlphas without a destination alpha row, followed by the plain StoreRow.
int QXHAL_CompositeRowSrcAlphaOnly(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                   const uint8_t* clip, const uint8_t* src_alpha) {
  if (!c) return 0;
  return Finish(c, c->LoadRowAlphas(src, dest, clip, nullptr, src_alpha)) && c->StoreRow(dest) ? 1
                                                                                               : 0;
}

// Goes through the two-alpha path with a null source alpha row; the null compositor check happens
// there.
int QXHAL_CompositeRowDestAlphaOnly(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                    const uint8_t* clip, uint8_t* dest_alpha) {
  return QXHAL_CompositeRowAlphas(c, src, dest, clip, dest_alpha, nullptr);
}
