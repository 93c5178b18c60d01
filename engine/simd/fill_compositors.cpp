#include "simd/fill_compositors.h"

#include <cstring>

#include "simd/blend_kernels.h"
#include "simd/plane_runs.h"

namespace {

// Slot sizes in units of the working width, by slot.
const int kSlotUnits[CQXHAL_SIMDComp_FillPlanes::kDestBlue + 1] = {1, 1, 1, 4, 1, 4, 1, 3, 3};

inline int BitOf(const uint8_t* row, int bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

}  // namespace

int CQXHAL_SIMDComp_FillPlanes::Init(int blend_mode, int width, int, int dest_Bpp, void*) {
  if (width <= 0) return 0;
  const bool colour = m_DestKind >= QXHAL_FILL_TO_ALPHA;
  if (colour && dest_Bpp != 3 && dest_Bpp != 4) return 0;
  const bool mask_source =
      m_SourceKind == QXHAL_FILL_BIT_MASK || m_SourceKind == QXHAL_FILL_BYTE_MASK;
  // Only the colour mask classes and the gray palettes blend; the unassigned codes and every
  // other class composite as Normal, as the graphics engine's members do.
  int mode = blend_mode;
  if (colour && mask_source) {
    if (!((mode >= 1 && mode <= 11) || (mode >= 21 && mode <= 24))) mode = 0;
    m_bPlanar = mode >= 21;
  } else if (colour || mask_source) {
    mode = -1;
  }
  SetGeometry(width, 1, colour ? dest_Bpp : 1, mode);
  if (m_WorkingWidth == 0) return 0;
  uint64_t units = 1;  // the plane of 255
  for (int slot = 0; slot <= kDestBlue; ++slot) units += static_cast<uint64_t>(kSlotUnits[slot]);
  if (!AllocatePlanes(units * static_cast<uint64_t>(m_WorkingWidth))) return 0;
  uint8_t* at = m_pAllocation;
  for (int slot = 0; slot <= kDestBlue; ++slot) {
    m_pSlots[slot] = m_pPlanes[slot] = at;
    at += static_cast<size_t>(kSlotUnits[slot]) * static_cast<size_t>(m_WorkingWidth);
  }
  m_pFull = at;
  memset(m_pFull, 255, static_cast<size_t>(m_WorkingWidth));
  return 1;
}

void CQXHAL_SIMDComp_FillPlanes::LoadCoverage(const RowInput& in, const uint8_t* clip) {
  const int n = m_Width;
  uint8_t* cover = m_pSlots[kCover];
  m_bSelect = false;
  m_bZeroCoverKeeps = false;
  m_bHasCover = true;
  m_pPlanes[kCover] = cover;
  switch (m_SourceKind) {
    case QXHAL_FILL_BIT_MASK: {
      // A clear bit leaves its pixel; where only coverage counts it is coverage 0.
      uint8_t* select = m_pSlots[kSelect];
      for (int i = 0; i < n; ++i) {
        select[i] = static_cast<uint8_t>(BitOf(in.src, in.src_left + i));
        cover[i] = select[i] ? static_cast<uint8_t>(clip ? in.alpha * clip[i] / 255 : in.alpha) : 0;
      }
      m_bSelect = m_RowKind == QXHAL_FILL_TO_GRAYA || m_RowKind == QXHAL_FILL_TO_ALPHA;
      break;
    }
    case QXHAL_FILL_BYTE_MASK: QXHAL_Rows().scale_cover(in.alpha, in.src, clip, cover, n); break;
    case QXHAL_FILL_RECT: memset(cover, in.alpha, static_cast<size_t>(n)); break;
    default:
      if (in.src_alpha) {
        if (clip) QXHAL_MulCover(in.src_alpha, clip, cover, n);
        else m_pPlanes[kCover] = const_cast<uint8_t*>(in.src_alpha);
      } else {
        // Paletted rows without alpha are covered by the clip; a zero clip leaves a pixel.
        m_bZeroCoverKeeps = true;
        m_bHasCover = clip != nullptr;
        m_pPlanes[kCover] = const_cast<uint8_t*>(clip);
      }
      break;
  }
}

void CQXHAL_SIMDComp_FillPlanes::BuildTable(const RowInput& in) {
  const bool one_bit = m_SourceKind == QXHAL_FILL_PALETTE_1;
  const int count = one_bit ? 2 : 256;
  const bool rgb_order = m_bRgbOrder && !Planar();
  for (int k = 0; k < count; ++k) {
    // Without a palette: black and white, or the ramp.
    const int ramp = one_bit ? k * 255 : k;
    if (m_RowKind < QXHAL_FILL_TO_ALPHA) {
      m_Table[k] = in.gray_palette ? in.gray_palette[k] : static_cast<uint32_t>(ramp);
      continue;
    }
    uint32_t e = in.colour_palette ? in.colour_palette[k] : static_cast<uint32_t>(ramp) * 0x010101u;
    if (rgb_order) e = (e & 0xFF00u) | ((e >> 16) & 0xFFu) | ((e & 0xFFu) << 16);
    m_Table[k] = e & 0xFFFFFFu;  // blue, green, red in memory order; the fourth byte 0
  }
}

uint32_t CQXHAL_SIMDComp_FillPlanes::EntryOf(const RowInput& in, int i) const {
  if (m_SourceKind == QXHAL_FILL_PALETTE_1) return m_Table[BitOf(in.src, in.src_left + i)];
  return m_Table[in.src[i]];
}

bool CQXHAL_SIMDComp_FillPlanes::FinishInLoad(const RowInput& in) {
  const int n = m_Width;
  const int bpp = m_DestBpp;
  const bool alpha = m_RowKind == QXHAL_FILL_TO_ALPHA;
  BuildTable(in);
  if (bpp == 4 && m_SourceKind == QXHAL_FILL_PALETTE_8) {
    // One table look-up and one 32-bit write per pixel: the alpha opaque, or the fourth byte kept.
    const uint32_t keep = alpha ? 0 : 0xFF000000u, add = alpha ? 0xFF000000u : 0;
    for (int i = 0; i < n; ++i) {
      uint8_t* d = in.dest + static_cast<size_t>(i) * 4;
      uint32_t old;
      memcpy(&old, d, 4);
      const uint32_t e = m_Table[in.src[i]] | (old & keep) | add;
      memcpy(d, &e, 4);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const uint32_t e = EntryOf(in, i);
      uint8_t* d = in.dest + static_cast<size_t>(i) * bpp;
      d[0] = static_cast<uint8_t>(e);
      d[1] = static_cast<uint8_t>(e >> 8);
      d[2] = static_cast<uint8_t>(e >> 16);
      if (alpha && bpp == 4) d[3] = 255;
    }
  }
  if (alpha && bpp == 3) memset(in.dest_alpha, 255, static_cast<size_t>(n));
  return true;
}

void CQXHAL_SIMDComp_FillPlanes::LoadSource(const RowInput& in) {
  const int n = m_Width;
  const bool palette = m_SourceKind == QXHAL_FILL_PALETTE_1 || m_SourceKind == QXHAL_FILL_PALETTE_8;
  if (m_RowKind == QXHAL_FILL_TO_MASK) return;
  if (palette) BuildTable(in);
  if (m_RowKind < QXHAL_FILL_TO_ALPHA) {
    uint8_t* gray = m_pSlots[kGray];
    if (!palette) {
      memset(gray, in.gray, static_cast<size_t>(n));
      return;
    }
    for (int i = 0; i < n; ++i) gray[i] = static_cast<uint8_t>(EntryOf(in, i));
    return;
  }
  if (Planar()) {
    for (int c = 0; c < 3; ++c)
      memset(m_pSlots[kSrcBlue] + static_cast<size_t>(c) * m_WorkingWidth, in.colour[c],
             static_cast<size_t>(n));
    return;
  }
  // Interleaved: colour bytes in the destination's order.
  uint8_t* plane = m_pSlots[kSrc];
  if (palette) {
    for (int i = 0; i < n; ++i) {
      const uint32_t e = EntryOf(in, i);
      memcpy(plane + i * 4, &e, 4);
    }
    return;
  }
  const int first = m_bRgbOrder ? 2 : 0, last = 2 - first;
  const uint32_t fill = static_cast<uint32_t>(in.colour[first]) |
                        static_cast<uint32_t>(in.colour[1]) << 8 |
                        static_cast<uint32_t>(in.colour[last]) << 16;
  // A fill colour repeats from row to row; the plane is rebuilt only when it changes.
  if (m_bFillValid && fill == m_LastFill) return;
  for (int i = 0; i < m_WorkingWidth; ++i) memcpy(plane + i * 4, &fill, 4);
  m_LastFill = fill;
  m_bFillValid = true;
}

void CQXHAL_SIMDComp_FillPlanes::LoadDestination(const RowInput& in) {
  const size_t n = static_cast<size_t>(m_Width);
  const bool aligned = m_bAligned != 0;
  auto bind = [&](int slot, uint8_t* row, size_t bytes) {
    if (aligned) {
      m_pPlanes[slot] = row;
    } else {
      m_pPlanes[slot] = m_pSlots[slot];
      memcpy(m_pSlots[slot], row, bytes);
    }
  };
  if (m_RowKind < QXHAL_FILL_TO_ALPHA) {
    bind(kDest, in.dest, n);
    if (m_RowKind == QXHAL_FILL_TO_GRAYA) bind(kDestAlpha, in.dest_alpha, n);
    return;
  }
  const int bpp = m_DestBpp;
  const bool alpha = m_RowKind == QXHAL_FILL_TO_ALPHA;
  if (Planar()) {
    for (int c = 0; c < 3; ++c) {
      uint8_t* plane = m_pSlots[kDestBlue] + static_cast<size_t>(c) * m_WorkingWidth;
      const int at = m_bRgbOrder ? 2 - c : c;
      for (size_t i = 0; i < n; ++i) plane[i] = in.dest[i * bpp + at];
    }
  } else if (bpp == 4) {
    bind(kDest, in.dest, n * 4);
  } else {
    m_pPlanes[kDest] = m_pSlots[kDest];
    for (size_t i = 0; i < n; ++i) memcpy(m_pSlots[kDest] + i * 4, in.dest + i * 3, 3);
  }
  if (bpp == 4 && alpha) {
    // Interleaved alpha stays in the pixels, where Run reads and writes it; only the planar rule
    // takes it from a plane. The fourth bytes of an opaque row stay in the pixels too.
    m_pPlanes[kDestAlpha] = m_pSlots[kDestAlpha];
    if (Planar()) QXHAL_Rows().extract_fourth(in.dest, m_pSlots[kDestAlpha], static_cast<int>(n));
  } else if (alpha) {
    bind(kDestAlpha, in.dest_alpha, n);
  }
}

int CQXHAL_SIMDComp_FillPlanes::LoadPlanes(const RowInput& in) {
  if (!m_pAllocation || !in.dest || !in.src) return 0;
  m_RowKind = m_DestKind;
  if (m_SourceKind == QXHAL_FILL_RECT)
    m_RowKind = in.has_alpha ? QXHAL_FILL_TO_ALPHA : QXHAL_FILL_TO_OPAQUE;
  const bool needs_alpha_row =
      m_RowKind == QXHAL_FILL_TO_GRAYA || (m_RowKind == QXHAL_FILL_TO_ALPHA && m_DestBpp == 3);
  if (needs_alpha_row && !in.dest_alpha) return 0;
  const uint8_t* clip = nullptr;
  if (in.clip) {
    if (m_bAligned) {
      clip = in.clip;
    } else {
      memcpy(m_pSlots[kClip], in.clip, static_cast<size_t>(m_Width));
      clip = m_pSlots[kClip];
    }
  }
  m_bRowDone = false;
  const bool palette = m_SourceKind == QXHAL_FILL_PALETTE_1 || m_SourceKind == QXHAL_FILL_PALETTE_8;
  if (palette && m_RowKind >= QXHAL_FILL_TO_ALPHA && !in.clip && !in.src_alpha) {
    // Full coverage: the palette colours (opaque where there is alpha), written here at once.
    m_bRowDone = FinishInLoad(in);
    return 1;
  }
  LoadCoverage(in, clip);
  LoadSource(in);
  LoadDestination(in);
  return 1;
}

int CQXHAL_SIMDComp_FillPlanes::Run() {
  if (!m_pAllocation) return 0;
  if (m_bRowDone) return 1;
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  const QXHAL_PlaneRuns& runs = QXHAL_PlaneRunsForCurrentIsa();
  const int width = m_bAligned ? m_Width : m_WorkingWidth;
  const uint8_t* cover = m_bHasCover ? m_pPlanes[kCover] : nullptr;
  const uint8_t* select = m_bSelect ? m_pSlots[kSelect] : nullptr;
  if (m_RowKind < QXHAL_FILL_TO_ALPHA) {
    QXHAL_GrayRunArgs args;
    args.rule = m_RowKind == QXHAL_FILL_TO_MASK   ? QXHAL_MASK_UNION
                : m_RowKind == QXHAL_FILL_TO_GRAY ? QXHAL_GRAY_MERGE
                                                  : QXHAL_GRAY_OVER;
    // Mask fills paint their gray as it is; palettes blend it.
    const bool palette =
        m_SourceKind == QXHAL_FILL_PALETTE_1 || m_SourceKind == QXHAL_FILL_PALETTE_8;
    args.x_kind = palette ? QXHAL_GrayBlendKind(m_BlendMode) : QXHAL_GRAYX_SOURCE;
    args.kernel = nullptr;
    if (args.x_kind == QXHAL_GRAYX_KERNEL) {
      args.kernel = QXHAL_SeparableKernelFor(table, m_BlendMode);
      if (!args.kernel) return 0;
    }
    args.gray = m_pSlots[kGray];
    args.dest = m_pPlanes[kDest];
    args.dest_alpha = m_RowKind == QXHAL_FILL_TO_GRAYA ? m_pPlanes[kDestAlpha] : nullptr;
    args.cover = cover;
    args.select = select;
    args.paint_transparent = !palette;
    args.width = width;
    runs.gray(args);
    return 1;
  }
  const bool palette_source =
      m_SourceKind == QXHAL_FILL_PALETTE_1 || m_SourceKind == QXHAL_FILL_PALETTE_8;
  QXHAL_SeparableKernel kernel = nullptr;
  QXHAL_NonSeparableKernel planar_kernel = nullptr;
  if (Planar()) {
    planar_kernel = QXHAL_NonSeparableKernelFor(table, m_BlendMode);
    if (!planar_kernel) return 0;
  } else if (m_BlendMode > 0) {
    kernel = QXHAL_SeparableKernelFor(table, m_BlendMode);
    if (!kernel) return 0;
  }
  uint8_t* dest_planes[3];
  const uint8_t* src_planes[3];
  for (int c = 0; c < 3; ++c) {
    src_planes[c] = m_pSlots[kSrcBlue] + static_cast<size_t>(c) * m_WorkingWidth;
    dest_planes[c] = m_pSlots[kDestBlue] + static_cast<size_t>(c) * m_WorkingWidth;
  }
  if (m_RowKind == QXHAL_FILL_TO_OPAQUE) {
    if (Planar()) {
      QXHAL_OpaquePlanarRunArgs args;
      args.kernel = planar_kernel;
      for (int c = 0; c < 3; ++c) {
        args.src[c] = src_planes[c];
        args.dest[c] = dest_planes[c];
      }
      args.cover = cover;
      args.width = width;
      runs.opaque_planar(args);
    } else {
      QXHAL_OpaqueRunArgs args;
      args.kernel = kernel;
      args.src = m_pSlots[kSrc];
      args.dest = m_pPlanes[kDest];
      args.cover = cover;
      args.width = width;
      // A rectangle covers every pixel by its one alpha.
      if (m_SourceKind == QXHAL_FILL_RECT) args.constant_cover = m_pSlots[kCover][0];
      args.constant_source = !palette_source;
      // A rectangle without alpha makes the fourth bytes opaque as it goes.
      args.opaque_fourth = m_SourceKind == QXHAL_FILL_RECT && m_DestBpp == 4;
      args.keep_fourth = m_SourceKind != QXHAL_FILL_RECT && m_DestBpp == 4;
      runs.opaque(args);
    }
    return 1;
  }
  QXHAL_AlphaRunArgs args;
  args.kernel = kernel;
  args.planar_kernel = planar_kernel;
  args.src = m_pSlots[kSrc];
  args.dest = m_pPlanes[kDest];
  for (int c = 0; c < 3; ++c) {
    args.src_planes[c] = src_planes[c];
    args.dest_planes[c] = dest_planes[c];
  }
  args.cover = cover ? cover : m_pFull;
  args.dest_alpha = m_pPlanes[kDestAlpha];
  args.select = select;
  args.zero_cover_keeps = m_bZeroCoverKeeps;
  // Separable modes weigh the blend by the backdrop alpha; non-separable ones do not.
  args.weigh_backdrop = !Planar();
  args.width = width;
  args.alpha_in_fourth = !Planar() && m_DestBpp == 4;
  if (Planar()) runs.alpha_planar(args);
  else runs.alpha(args);
  return 1;
}

int CQXHAL_SIMDComp_FillPlanes::StoreRow(uint8_t* dest) {
  const bool needs_alpha_row = m_SourceKind == QXHAL_FILL_RECT ||
                               m_DestKind == QXHAL_FILL_TO_GRAYA ||
                               (m_DestKind == QXHAL_FILL_TO_ALPHA && m_DestBpp == 3);
  if (needs_alpha_row) return 0;
  return StoreRowDestAlpha(dest, nullptr);
}

int CQXHAL_SIMDComp_FillPlanes::StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) {
  if (!m_pAllocation || !dest) return 0;
  if (m_bRowDone) return 1;
  const size_t n = static_cast<size_t>(m_Width);
  if (m_RowKind < QXHAL_FILL_TO_ALPHA) {
    if (m_pPlanes[kDest] != dest) memcpy(dest, m_pPlanes[kDest], n);
    if (m_RowKind == QXHAL_FILL_TO_GRAYA) {
      if (!dest_alpha) return 0;
      if (m_pPlanes[kDestAlpha] != dest_alpha) memcpy(dest_alpha, m_pPlanes[kDestAlpha], n);
    }
    return 1;
  }
  const int bpp = m_DestBpp;
  const bool alpha = m_RowKind == QXHAL_FILL_TO_ALPHA;
  if (Planar()) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t* plane = m_pSlots[kDestBlue] + static_cast<size_t>(c) * m_WorkingWidth;
      const int at = m_bRgbOrder ? 2 - c : c;
      for (size_t i = 0; i < n; ++i) dest[i * bpp + at] = plane[i];
    }
  } else if (bpp == 4) {
    if (m_pPlanes[kDest] != dest) memcpy(dest, m_pPlanes[kDest], n * 4);
  } else {
    for (size_t i = 0; i < n; ++i) memcpy(dest + i * 3, m_pPlanes[kDest] + i * 4, 3);
  }
  if (bpp == 4 && alpha && Planar()) {
    QXHAL_Rows().insert_fourth(dest, m_pSlots[kDestAlpha], static_cast<int>(n));
  } else if (alpha && bpp == 3) {
    if (!dest_alpha) return 0;
    if (m_pPlanes[kDestAlpha] != dest_alpha) memcpy(dest_alpha, m_pPlanes[kDestAlpha], n);
  }
  return 1;
}

int CQXHAL_SIMDComp_DIBitmapCompositeRect::LoadRectRow(const uint8_t* color, uint8_t* dest,
                                                       uint8_t* dest_alpha, int dest_has_alpha, int,
                                                       int alpha) {
  if (!color) return 0;
  RowInput in;
  in.src = color;
  in.dest = dest;
  in.dest_alpha = dest_alpha;
  in.has_alpha = dest_has_alpha != 0;
  in.alpha = alpha & 255;
  memcpy(in.colour, color, 3);
  return LoadPlanes(in);
}
