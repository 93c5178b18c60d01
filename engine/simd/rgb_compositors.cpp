#include "simd/rgb_compositors.h"

#include <cstring>

#include "simd/blend_kernels.h"
#include "simd/icc_translate.h"
#include "simd/plane_runs.h"

int CQXHAL_SIMDComp_RgbPlanes::InitPlanes(int flags, int blend_mode, int width, int src_Bpp,
                                          int dest_Bpp, void* icc) {
  if (flags & QXHAL_RGB_FOUR_BYTE_SRC) src_Bpp = 4;
  if (width <= 0 || (src_Bpp != 3 && src_Bpp != 4) || (dest_Bpp != 3 && dest_Bpp != 4)) return 0;
  // A translating class without a transform, or without the module that runs it, cannot work.
  if ((flags & QXHAL_RGB_TRANSFORM) && (!icc || !QXHAL_GetIccTranslator())) return 0;
  SetGeometry(width, src_Bpp, dest_Bpp, (flags & QXHAL_RGB_NO_BLEND) ? -1 : blend_mode);
  if (m_WorkingWidth == 0) return 0;
  m_Flags = flags;
  m_pTransform = (flags & QXHAL_RGB_TRANSFORM) ? icc : nullptr;
  // Every plane gets a slot of the working width; aligned rows still point planes at caller
  // rows wherever the layouts agree, so the slots serve only the conversions then.
  const bool planar = (flags & QXHAL_RGB_PLANAR) != 0;
  uint64_t units[kPlaneCount] = {};
  if (planar) {
    for (int c = 0; c < 3; ++c) units[kSrcBlue + c] = units[kDestBlue + c] = 1;
  } else {
    units[kSrc] = units[kDest] = 4;
  }
  units[kAlpha] = (flags & QXHAL_RGB_SRC_ALPHA) ? 1 : 0;
  units[kClip] = 1;
  units[kCover] = 1;
  // Translation: the packed source and the translated colour, 3 bytes per pixel each.
  units[kTranslated] = (flags & QXHAL_RGB_TRANSFORM) ? 6 : 0;
  uint64_t total = 4;
  for (int i = 0; i < kPlaneCount; ++i) total += units[i] * static_cast<uint64_t>(m_WorkingWidth);
  if (!AllocatePlanes(total)) return 0;
  uint8_t* at = m_pAllocation;
  for (int i = 0; i < kPlaneCount; ++i) {
    m_pSlots[i] = units[i] ? at : nullptr;
    m_pPlanes[i] = m_pSlots[i];
    at += static_cast<size_t>(units[i]) * static_cast<size_t>(m_WorkingWidth);
  }
  if (m_pSlots[kTranslated])
    m_pPacked = m_pSlots[kTranslated] + static_cast<size_t>(3) * m_WorkingWidth;
  return 1;
}

int CQXHAL_SIMDComp_RgbPlanes::LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                          const uint8_t* src_alpha) {
  if (!m_pAllocation || !src || !dest) return 0;
  const int n = m_Width;
  const bool aligned = m_bAligned != 0;
  const bool has_alpha = (m_Flags & QXHAL_RGB_SRC_ALPHA) != 0;
  const bool rgb_order = (m_Flags & QXHAL_RGB_ORDER) != 0;
  // The translating and red-first classes read 4-byte sources with the alpha in byte 3; the
  // others take 3-byte pixels exactly when a source alpha row comes with them.
  if (m_Flags & (QXHAL_RGB_TRANSFORM | QXHAL_RGB_ORDER)) src_alpha = nullptr;
  int src_step = m_SrcBpp;
  if (has_alpha) src_step = src_alpha ? 3 : 4;

  m_bRowDone = false;
  if (!has_alpha && !(m_Flags & (QXHAL_RGB_PLANAR | QXHAL_RGB_TRANSFORM)) && m_BlendMode <= 0 &&
      (!clip || (m_Flags & QXHAL_RGB_NO_CLIP))) {
    // Full coverage without a blend: the row is the source colour, written here at once.
    CopyColour(src, dest, n);
    m_bRowDone = true;
    return 1;
  }
  // Source colour: the translated row, the caller's row, or a widened copy.
  const uint8_t* colour = src;
  int colour_step = src_step;
  if (m_Flags & QXHAL_RGB_TRANSFORM) {
    QXHAL_PackPixels3(src, m_pPacked, n);
    QXHAL_GetIccTranslator()(m_pTransform, m_pSlots[kTranslated], m_pPacked, n);
    colour = m_pSlots[kTranslated];
    colour_step = 3;
  }
  if (m_Flags & QXHAL_RGB_PLANAR) {
    for (int c = 0; c < 3; ++c) {
      uint8_t* s = m_pSlots[kSrcBlue + c];
      uint8_t* d = m_pSlots[kDestBlue + c];
      const int at = rgb_order ? 2 - c : c;
      for (int i = 0; i < n; ++i) {
        s[i] = colour[i * colour_step + c];
        d[i] = dest[i * m_DestBpp + at];
      }
    }
  } else {
    if (aligned && colour == src && colour_step == 4 && !rgb_order) {
      m_pPlanes[kSrc] = const_cast<uint8_t*>(src);  // Run never writes the source
    } else {
      uint8_t* plane = m_pPlanes[kSrc] = m_pSlots[kSrc];
      if (rgb_order) {
        // Reversed, so that each lane pairs a source channel with the same destination channel.
        for (int i = 0; i < n; ++i) {
          plane[i * 4] = colour[i * colour_step + 2];
          plane[i * 4 + 1] = colour[i * colour_step + 1];
          plane[i * 4 + 2] = colour[i * colour_step];
        }
      } else if (colour_step == 4) {
        memcpy(plane, colour, static_cast<size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i) memcpy(plane + i * 4, colour + i * 3, 3);
      }
    }
    if (m_DestBpp == 4) {
      // Run leaves the fourth bytes as they are.
      if (aligned) {
        m_pPlanes[kDest] = dest;
      } else {
        m_pPlanes[kDest] = m_pSlots[kDest];
        memcpy(m_pPlanes[kDest], dest, static_cast<size_t>(n) * 4);
      }
    } else {
      uint8_t* plane = m_pPlanes[kDest] = m_pSlots[kDest];
      for (int i = 0; i < n; ++i) memcpy(plane + i * 4, dest + i * 3, 3);
    }
  }

  // Coverage: source alpha times clip, the clip alone, or none.
  const uint8_t* clip_plane = nullptr;
  if (clip && !(m_Flags & QXHAL_RGB_NO_CLIP)) {
    if (aligned) {
      clip_plane = clip;
    } else {
      memcpy(m_pSlots[kClip], clip, static_cast<size_t>(n));
      clip_plane = m_pSlots[kClip];
    }
  }
  m_bCoverFromSource = false;
  if (!has_alpha) {
    m_pCover = clip_plane;
    return 1;
  }
  if (!src_alpha && !clip_plane &&
      !(m_Flags & (QXHAL_RGB_PLANAR | QXHAL_RGB_ORDER | QXHAL_RGB_TRANSFORM))) {
    // The source plane holds the 4-byte source, alpha in byte 3: Run reads the cover there.
    m_pCover = nullptr;
    m_bCoverFromSource = true;
    return 1;
  }
  const uint8_t* alpha;
  if (src_alpha && aligned) {
    alpha = src_alpha;
  } else if (src_alpha) {
    memcpy(m_pSlots[kAlpha], src_alpha, static_cast<size_t>(n));
    alpha = m_pSlots[kAlpha];
  } else {
    QXHAL_Rows().extract_fourth(src, m_pSlots[kAlpha], n);
    alpha = m_pSlots[kAlpha];
  }
  if (clip_plane) {
    QXHAL_MulCover(alpha, clip_plane, m_pSlots[kCover], n);
    m_pCover = m_pSlots[kCover];
  } else {
    m_pCover = alpha;
  }
  return 1;
}

void CQXHAL_SIMDComp_RgbPlanes::CopyColour(const uint8_t* src, uint8_t* dest, int n) const {
  const bool rgb_order = (m_Flags & QXHAL_RGB_ORDER) != 0;
  if (!rgb_order && m_SrcBpp == 4 && m_DestBpp == 4) {
    QXHAL_Rows().copy_keep_fourth(src, dest, n);
  } else if (!rgb_order && m_SrcBpp == 3 && m_DestBpp == 3) {
    memcpy(dest, src, static_cast<size_t>(n) * 3);
  } else {
    for (int i = 0; i < n; ++i) {
      const uint8_t* s = src + i * m_SrcBpp;
      uint8_t* d = dest + i * m_DestBpp;
      d[0] = s[rgb_order ? 2 : 0];
      d[1] = s[1];
      d[2] = s[rgb_order ? 0 : 2];
    }
  }
}

int CQXHAL_SIMDComp_RgbPlanes::Run() {
  if (!m_pAllocation) return 0;
  if (m_bRowDone) return 1;
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  const QXHAL_PlaneRuns& runs = QXHAL_PlaneRunsForCurrentIsa();
  const int width = m_bAligned ? m_Width : m_WorkingWidth;
  if (m_Flags & QXHAL_RGB_PLANAR) {
    QXHAL_OpaquePlanarRunArgs args;
    args.kernel = QXHAL_NonSeparableKernelFor(table, m_BlendMode);
    if (!args.kernel) return 0;
    for (int c = 0; c < 3; ++c) {
      args.src[c] = m_pSlots[kSrcBlue + c];
      args.dest[c] = m_pSlots[kDestBlue + c];
    }
    args.cover = m_pCover;
    args.width = width;
    runs.opaque_planar(args);
    return 1;
  }
  QXHAL_OpaqueRunArgs args;
  args.kernel = nullptr;
  // Normal and no blend take the source itself.
  if (m_BlendMode > 0) {
    args.kernel = QXHAL_SeparableKernelFor(table, m_BlendMode);
    if (!args.kernel) return 0;
  }
  args.src = m_pPlanes[kSrc];
  args.dest = m_pPlanes[kDest];
  args.cover = m_pCover;
  args.width = width;
  args.cover_is_src_alpha = m_bCoverFromSource;
  args.keep_fourth = m_DestBpp == 4;
  runs.opaque(args);
  return 1;
}

int CQXHAL_SIMDComp_RgbPlanes::StorePlanes(uint8_t* dest) {
  if (!m_pAllocation || !dest) return 0;
  if (m_bRowDone) return 1;
  const int n = m_Width;
  if (m_Flags & QXHAL_RGB_PLANAR) {
    const bool rgb_order = (m_Flags & QXHAL_RGB_ORDER) != 0;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* plane = m_pSlots[kDestBlue + c];
      const int at = rgb_order ? 2 - c : c;
      for (int i = 0; i < n; ++i) dest[i * m_DestBpp + at] = plane[i];
    }
    return 1;
  }
  const uint8_t* plane = m_pPlanes[kDest];
  if (m_DestBpp == 3) {
    for (int i = 0; i < n; ++i) memcpy(dest + i * 3, plane + i * 4, 3);
    return 1;
  }
  // Run kept the fourth bytes as they began.
  if (plane != dest) memcpy(dest, plane, static_cast<size_t>(n) * 4);
  return 1;
}
