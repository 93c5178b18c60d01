#ifndef SIMD_COMPOSITOR_FACTORY_H_
#define SIMD_COMPOSITOR_FACTORY_H_

#include <cstdint>

#include "simd/simd_context.h"

// Creates a compositor through entry `index` of the factory table and runs its Init; null for an
// index outside 0-62, an empty entry, no memory, or a failed Init. The caller releases and deletes.
CQXHAL_SIMDContext* QXHAL_CreateCompositor(int index, int blend_mode, int width, int src_Bpp,
                                           int dest_Bpp, void* icc_transform);

typedef CQXHAL_SIMDContext* (*QXHAL_CompositorFactory)(int blend_mode);
enum { QXHAL_COMPOSITOR_FACTORY_COUNT = 63 };
extern const QXHAL_CompositorFactory QXHAL_CompositorFactories[QXHAL_COMPOSITOR_FACTORY_COUNT];

// Entry wrappers: one load, Run, one store; 0 for a null compositor or at the first step that
// fails, whose later steps do not run.
int QXHAL_CompositeRow(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                       const uint8_t* clip);
int QXHAL_CompositeRowSourceLast(CQXHAL_SIMDContext* c, uint8_t* dest, const uint8_t* clip,
                                 const uint8_t* src);
int QXHAL_CompositeClipOnlyRow(CQXHAL_SIMDContext* c, uint8_t* dest, const uint8_t* clip);
int QXHAL_CompositeRowNoClip(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest);
int QXHAL_CompositeRowSrcAlpha(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                               const uint8_t* clip, const uint8_t* src_alpha);
int QXHAL_CompositeRowDestAlpha(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                const uint8_t* clip, uint8_t* dest_alpha);
int QXHAL_CompositeRowDestAlphaClipLast(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                        uint8_t* dest_alpha, const uint8_t* clip);
int QXHAL_CompositeRowDestAlphaNoClip(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                      uint8_t* dest_alpha);
int QXHAL_CompositeRowAlphas(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                             const uint8_t* clip, uint8_t* dest_alpha, const uint8_t* src_alpha);
int QXHAL_CompositeRowSrcAlphaOnly(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                   const uint8_t* clip, const uint8_t* src_alpha);
int QXHAL_CompositeRowDestAlphaOnly(CQXHAL_SIMDContext* c, const uint8_t* src, uint8_t* dest,
                                    const uint8_t* clip, uint8_t* dest_alpha);

#endif  // SIMD_COMPOSITOR_FACTORY_H_
