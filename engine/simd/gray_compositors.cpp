#include "simd/gray_compositors.h"

#include <cstring>

#include "simd/blend_kernels.h"
#include "simd/icc_translate.h"
#include "simd/plane_runs.h"

int CQXHAL_SIMDComp_GrayPlanes::InitPlanes(int flags, int blend_mode, int width, int src_Bpp,
                                           void* icc) {
  if (flags & QXHAL_GRAY_CMYK) src_Bpp = 4;
  if (width <= 0 || (src_Bpp != 3 && src_Bpp != 4)) return 0;
  // Colours become gray through the transform when there is one; CMYK without one needs the
  // built-in conversion.
  if (icc && !QXHAL_GetIccTranslator()) return 0;
  if (!icc && (flags & QXHAL_GRAY_CMYK) && !QXHAL_GetCmykConverter()) return 0;
  SetGeometry(width, src_Bpp, 1, blend_mode);
  if (m_WorkingWidth == 0) return 0;
  m_Flags = flags;
  m_pTransform = icc;
  // Six byte planes, and room for a 4-byte source packed to 3 bytes for the transform.
  const uint64_t units = 6 + (icc ? 3 : 0);
  if (!AllocatePlanes(units * static_cast<uint64_t>(m_WorkingWidth))) return 0;
  for (int i = 0; i <= kPacked; ++i) {
    m_pSlots[i] = m_pAllocation + static_cast<size_t>(i) * static_cast<size_t>(m_WorkingWidth);
    m_pPlanes[i] = m_pSlots[i];
  }
  if (!icc) m_pSlots[kPacked] = m_pPlanes[kPacked] = nullptr;
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                           uint8_t* dest_alpha, const uint8_t* src_alpha) {
  if (!m_pAllocation || !src || !dest) return 0;
  if ((m_Flags & QXHAL_GRAY_DEST_ALPHA) && !dest_alpha) return 0;
  const int n = m_Width;
  const bool aligned = m_bAligned != 0;
  const bool cmyk = (m_Flags & QXHAL_GRAY_CMYK) != 0;
  // Sources with alpha take 3-byte pixels exactly when their alpha row comes with them.
  int step = m_SrcBpp;
  if (m_Flags & QXHAL_GRAY_SRC_ALPHA) step = src_alpha ? 3 : 4;
  if (cmyk) step = 4;

  uint8_t* gray = m_pSlots[kGray];
  if (m_pTransform) {
    const uint8_t* input = src;
    if (!cmyk && step == 4) {
      QXHAL_PackPixels3(src, m_pSlots[kPacked], n);
      input = m_pSlots[kPacked];
    }
    QXHAL_GetIccTranslator()(m_pTransform, gray, input, n);
  } else if (cmyk) {
    const QXHAL_CmykConverter convert = QXHAL_GetCmykConverter();
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = src + i * 4;
      uint8_t r, g, b;
      convert(p[0], p[1], p[2], p[3], &r, &g, &b);
      gray[i] = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    }
  } else {
    QXHAL_Rows().luminance(src, step, gray, n);
  }

  auto bind = [&](int slot, uint8_t* row) -> uint8_t* {
    if (aligned) return m_pPlanes[slot] = row;
    memcpy(m_pSlots[slot], row, static_cast<size_t>(n));
    return m_pPlanes[slot] = m_pSlots[slot];
  };
  bind(kDest, dest);
  if (m_Flags & QXHAL_GRAY_DEST_ALPHA) bind(kDestAlpha, dest_alpha);
  const uint8_t* clip_plane = clip ? bind(kClip, const_cast<uint8_t*>(clip)) : nullptr;

  // Coverage: source alpha times clip, the clip alone, or none.
  const uint8_t* alpha = nullptr;
  if (src_alpha && ((m_Flags & QXHAL_GRAY_SRC_ALPHA) || cmyk)) {
    alpha = bind(kAlpha, const_cast<uint8_t*>(src_alpha));
  } else if (m_Flags & QXHAL_GRAY_SRC_ALPHA) {
    QXHAL_Rows().extract_fourth(src, m_pSlots[kAlpha], n);
    alpha = m_pSlots[kAlpha];
  }
  if (alpha && clip_plane) {
    QXHAL_MulCover(alpha, clip_plane, m_pSlots[kCover], n);
    m_pCover = m_pSlots[kCover];
  } else {
    m_pCover = alpha ? alpha : clip_plane;
  }
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::Run() {
  if (!m_pAllocation) return 0;
  QXHAL_GrayRunArgs args;
  args.x_kind = QXHAL_GrayBlendKind(m_BlendMode);
  args.kernel = nullptr;
  if (args.x_kind == QXHAL_GRAYX_KERNEL) {
    args.kernel = QXHAL_SeparableKernelFor(QXHAL_BlendKernels(), m_BlendMode);
    if (!args.kernel) return 0;
  }
  if (!(m_Flags & QXHAL_GRAY_DEST_ALPHA)) args.rule = QXHAL_GRAY_MERGE;
  else if (m_Flags & (QXHAL_GRAY_SRC_ALPHA | QXHAL_GRAY_CMYK)) args.rule = QXHAL_GRAY_OVER;
  else
    // An opaque source in Normal covers by the clip; blending keeps transparent pixels so.
    args.rule = m_BlendMode == 0 ? QXHAL_GRAY_OVER : QXHAL_GRAY_BLEND_OPAQUE;
  args.gray = m_pSlots[kGray];
  args.dest = m_pPlanes[kDest];
  args.dest_alpha = (m_Flags & QXHAL_GRAY_DEST_ALPHA) ? m_pPlanes[kDestAlpha] : nullptr;
  args.cover = m_pCover;
  args.select = nullptr;
  args.paint_transparent = false;
  args.width = m_bAligned ? m_Width : m_WorkingWidth;
  QXHAL_PlaneRunsForCurrentIsa().gray(args);
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::StorePlanes(uint8_t* dest, uint8_t* dest_alpha) {
  if (!m_pAllocation || !dest) return 0;
  const size_t n = static_cast<size_t>(m_Width);
  if (m_pPlanes[kDest] != dest) memcpy(dest, m_pPlanes[kDest], n);
  if ((m_Flags & QXHAL_GRAY_DEST_ALPHA) && dest_alpha && m_pPlanes[kDestAlpha] != dest_alpha)
    memcpy(dest_alpha, m_pPlanes[kDestAlpha], n);
  return 1;
}
