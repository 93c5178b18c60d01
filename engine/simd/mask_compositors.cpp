#include "simd/mask_compositors.h"

#include <cstring>

#include "simd/plane_runs.h"

int CQXHAL_SIMDComp_Context_Mask::Init(int, int width, int, int, void*) {
  if (width <= 0) return 0;
  SetGeometry(width, 1, 1, -1);
  if (m_WorkingWidth == 0) return 0;
  if (!AllocatePlanes(4 * static_cast<uint64_t>(m_WorkingWidth))) return 0;
  for (int i = 0; i < 4; ++i)
    m_pSlots[i] = m_pPlanes[i] =
        m_pAllocation + static_cast<size_t>(i) * static_cast<size_t>(m_WorkingWidth);
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::LoadPlanes(const uint8_t* coverage, int step, uint8_t* dest,
                                             const uint8_t* clip) {
  if (!m_pAllocation || !dest) return 0;
  const size_t n = static_cast<size_t>(m_Width);
  const bool aligned = m_bAligned != 0;
  if (aligned) {
    m_pPlanes[kDest] = dest;
  } else {
    m_pPlanes[kDest] = m_pSlots[kDest];
    memcpy(m_pSlots[kDest], dest, n);
  }
  const uint8_t* clip_plane = clip;
  if (clip && !aligned) {
    memcpy(m_pSlots[kClip], clip, n);
    clip_plane = m_pSlots[kClip];
  }
  const uint8_t* source = coverage;
  if (coverage && step == 4) {
    // The alpha bytes of 4-byte pixels: `coverage` points at the first one.
    QXHAL_Rows().extract_fourth(coverage - 3, m_pSlots[kSource], static_cast<int>(n));
    source = m_pSlots[kSource];
  } else if (coverage && !aligned) {
    memcpy(m_pSlots[kSource], coverage, n);
    source = m_pSlots[kSource];
  }
  m_bFull = !source && !clip_plane;
  if (source && clip_plane) {
    QXHAL_MulCover(source, clip_plane, m_pSlots[kCover], static_cast<int>(n));
    m_pCover = m_pSlots[kCover];
  } else {
    m_pCover = source ? source : clip_plane;
  }
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::Run() {
  if (!m_pAllocation) return 0;
  if (m_bFull) {
    memset(m_pPlanes[kDest], 255, static_cast<size_t>(m_Width));
    return 1;
  }
  QXHAL_GrayRunArgs args;
  args.rule = QXHAL_MASK_UNION;
  args.x_kind = QXHAL_GRAYX_SOURCE;
  args.kernel = nullptr;
  args.gray = nullptr;
  args.dest = m_pPlanes[kDest];
  args.dest_alpha = nullptr;
  args.cover = m_pCover;
  args.select = nullptr;
  args.paint_transparent = false;
  args.width = m_bAligned ? m_Width : m_WorkingWidth;
  QXHAL_PlaneRunsForCurrentIsa().gray(args);
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::StoreRow(uint8_t* dest) {
  if (!m_pAllocation || !dest) return 0;
  if (m_pPlanes[kDest] != dest) memcpy(dest, m_pPlanes[kDest], static_cast<size_t>(m_Width));
  return 1;
}
