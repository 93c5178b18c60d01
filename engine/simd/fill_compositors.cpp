/*
 * Composites fills (a colour under a bit or byte mask, or over a rectangle) and 1- and 8-bit
 * palette rows into mask, gray, gray-with-alpha and colour rows; each object's source kind and
 * destination kind are fixed. Init settles the blend mode and whether the planar non-separable
 * path is used, and carves one allocation into fixed slots plus a plane of 255. Each row needs
 * LoadPlanes (reached for example through LoadPaletteRow or LoadRectRow), then Run, then StoreRow
 * or StoreRowDestAlpha. The load records the row's kind, coverage and plane bindings in members
 * that the later two read, and a palette row with no clip and no source alpha is written inside
 * the load and marked done. Run hands the bound planes and a kernel from QXHAL_BlendKernels to the
 * row routines, and the store copies back whatever was not bound in place.
 */
#include "simd/fill_compositors.h"

#include <cstring>

#include "simd/blend_kernels.h"
#include "simd/plane_runs.h"

namespace {

// Slot sizes in units of the working width, by slot.
const int kSlotUnits[CQXHAL_SIMDComp_FillPlanes::kDestBlue + 1] = {1, 1, 1, 4, 1, 4, 1, 3, 3};

// Bits run most significant first: bit 10 is in byte 1, shifted right by 7 − 2 = 5.
inline int BitOf(const uint8_t* row, int bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

}  // namespace

// Fails for a non-positive width, or for a colour destination that is not 3 or 4 bytes per pixel;
// the source pixel size and the transform are ignored.
int CQXHAL_SIMDComp_FillPlanes::Init(int blend_mode, int width, int, int dest_Bpp, void*) {
  if (width <= 0) return 0;
  const bool colour = dest_kind_ >= QXHAL_FILL_TO_ALPHA;
  if (colour && dest_Bpp != 3 && dest_Bpp != 4) return 0;
  const bool mask_source =
      source_kind_ == QXHAL_FILL_BIT_MASK || source_kind_ == QXHAL_FILL_BYTE_MASK;
  // Only the colour mask classes and the gray palettes blend; the unassigned codes and every
  // other class composite as Normal, as the graphics engine's members do.
  int mode = blend_mode;
  if (colour && mask_source) {
    // A colour mask fill keeps modes 1-11 and 21-24; any other mode becomes 0, so mode 15
    // composites as Normal, and modes 21 and above take the planar path.
    if (!((mode >= 1 && mode <= 11) || (mode >= 21 && mode <= 24))) mode = 0;
    planar_ = mode >= 21;
  } else if (colour || mask_source) {
    // Colour rows from non-mask sources, and mask fills into gray or mask rows, get −1; only
    // sources that are neither masks nor aimed at colour rows keep the caller's mode.
    mode = -1;
  }
  // Gray and mask rows count as one byte per pixel.
  SetGeometry(width, 1, colour ? dest_Bpp : 1, mode);
  if (working_width_ == 0) return 0;
  uint64_t units = 1;  // the plane of 255
  // The nine slots add up to 19 units, so together with the 255 plane the block is 20 × working
  // width bytes.
  for (int slot = 0; slot <= kDestBlue; ++slot) units += static_cast<uint64_t>(kSlotUnits[slot]);
  if (!AllocatePlanes(units * static_cast<uint64_t>(working_width_))) return 0;
  uint8_t* at = allocation_;
  for (int slot = 0; slot <= kDestBlue; ++slot) {
    // Slots follow each other in the block, and each plane starts bound to its own slot until a
    // load rebinds it.
    slots_[slot] = planes_[slot] = at;
    at += static_cast<size_t>(kSlotUnits[slot]) * static_cast<size_t>(working_width_);
  }
  full_plane_ = at;
  // Run uses this plane as coverage for alpha rows that have none.
  memset(full_plane_, 255, static_cast<size_t>(working_width_));
  return 1;
}

void CQXHAL_SIMDComp_FillPlanes::LoadCoverage(const RowInput& in, const uint8_t* clip) {
  const int n = width_;
  uint8_t* cover = slots_[kCover];
  // These per-row flags are reset on every load, so nothing from the previous row carries over.
  select_ = false;
  zero_cover_keeps_ = false;
  has_cover_ = true;
  planes_[kCover] = cover;
  switch (source_kind_) {
    case QXHAL_FILL_BIT_MASK: {
      // A clear bit leaves its pixel; where only coverage counts it is coverage 0.
      uint8_t* select = slots_[kSelect];
      for (int i = 0; i < n; ++i) {
        select[i] = static_cast<uint8_t>(BitOf(in.src, in.src_left + i));
        // Coverage is the fill alpha scaled by the clip: alpha 200 under clip 128 gives 25600 /
        // 255 = 100.
        cover[i] = select[i] ? static_cast<uint8_t>(clip ? in.alpha * clip[i] / 255 : in.alpha) : 0;
      }
      // The select plane reaches Run only for gray-with-alpha rows and colour rows with alpha.
      select_ = row_kind_ == QXHAL_FILL_TO_GRAYA || row_kind_ == QXHAL_FILL_TO_ALPHA;
      break;
    }
    case QXHAL_FILL_BYTE_MASK: QXHAL_Rows().scale_cover(in.alpha, in.src, clip, cover, n); break;
    case QXHAL_FILL_RECT: memset(cover, in.alpha, static_cast<size_t>(n)); break;
    default:
      if (in.src_alpha) {
        // Run reads the working width: only an aligned row may serve as the plane itself.
        if (clip) QXHAL_MulCover(in.src_alpha, clip, cover, n);
        else if (aligned_) planes_[kCover] = const_cast<uint8_t*>(in.src_alpha);
        else memcpy(cover, in.src_alpha, static_cast<size_t>(n));
      } else {
        // Paletted rows without alpha are covered by the clip; a zero clip leaves a pixel.
        zero_cover_keeps_ = true;
        // Without a clip there is no cover plane at all; Run then passes null to gray rows and the
        // 255 plane to alpha rows.
        has_cover_ = clip != nullptr;
        planes_[kCover] = const_cast<uint8_t*>(clip);
      }
      break;
  }
}

void CQXHAL_SIMDComp_FillPlanes::BuildTable(const RowInput& in) {
  const bool one_bit = source_kind_ == QXHAL_FILL_PALETTE_1;
  const int count = one_bit ? 2 : 256;
  // Planar rows reorder components by position when they unpack the destination, so the byte swap
  // is only for interleaved rows.
  const bool rgb_order = rgb_order_ && !Planar();
  for (int k = 0; k < count; ++k) {
    // Without a palette: black and white, or the ramp.
    const int ramp = one_bit ? k * 255 : k;
    if (row_kind_ < QXHAL_FILL_TO_ALPHA) {
      table_[k] = in.gray_palette ? in.gray_palette[k] : static_cast<uint32_t>(ramp);
      continue;
    }
    uint32_t e = in.colour_palette ? in.colour_palette[k] : static_cast<uint32_t>(ramp) * 0x010101u;
    // Exchanges bytes 0 and 2: 0x112233 becomes 0x332211.
    if (rgb_order) e = (e & 0xFF00u) | ((e >> 16) & 0xFFu) | ((e & 0xFFu) << 16);
    table_[k] = e & 0xFFFFFFu;  // blue, green, red in memory order; the fourth byte 0
  }
}

uint32_t CQXHAL_SIMDComp_FillPlanes::EntryOf(const RowInput& in, int i) const {
  // Only 1-bit rows are offset by src_left; 8-bit rows read src from index 0.
  if (source_kind_ == QXHAL_FILL_PALETTE_1) return table_[BitOf(in.src, in.src_left + i)];
  return table_[in.src[i]];
}

bool CQXHAL_SIMDComp_FillPlanes::FinishInLoad(const RowInput& in) {
  const int n = width_;
  const int bpp = dest_bpp_;
  const bool alpha = row_kind_ == QXHAL_FILL_TO_ALPHA;
  BuildTable(in);
  if (bpp == 4 && source_kind_ == QXHAL_FILL_PALETTE_8) {
    // One table look-up and one 32-bit write per pixel: the alpha opaque, or the fourth byte kept.
    const uint32_t keep = alpha ? 0 : 0xFF000000u, add = alpha ? 0xFF000000u : 0;
    for (int i = 0; i < n; ++i) {
      uint8_t* d = in.dest + static_cast<size_t>(i) * 4;
      uint32_t old;
      memcpy(&old, d, 4);
      // An alpha row ORs in 255 as the fourth byte, while an opaque row keeps the old fourth byte.
      const uint32_t e = table_[in.src[i]] | (old & keep) | add;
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
  // A 3-byte alpha row keeps its alpha in a separate row, which full coverage makes opaque.
  if (alpha && bpp == 3) memset(in.dest_alpha, 255, static_cast<size_t>(n));
  return true;
}

void CQXHAL_SIMDComp_FillPlanes::LoadSource(const RowInput& in) {
  const int n = width_;
  const bool palette = source_kind_ == QXHAL_FILL_PALETTE_1 || source_kind_ == QXHAL_FILL_PALETTE_8;
  // Mask rows use coverage only, so there is no source to load.
  if (row_kind_ == QXHAL_FILL_TO_MASK) return;
  if (palette) BuildTable(in);
  if (row_kind_ < QXHAL_FILL_TO_ALPHA) {
    uint8_t* gray = slots_[kGray];
    if (!palette) {
      // A mask fill paints one gray across the whole row.
      memset(gray, in.gray, static_cast<size_t>(n));
      return;
    }
    for (int i = 0; i < n; ++i) gray[i] = static_cast<uint8_t>(EntryOf(in, i));
    return;
  }
  if (Planar()) {
    // Three constant planes in blue, green, red order, each one working width after the last.
    for (int c = 0; c < 3; ++c)
      memset(slots_[kSrcBlue] + static_cast<size_t>(c) * working_width_, in.colour[c],
             static_cast<size_t>(n));
    return;
  }
  // Interleaved: colour bytes in the destination's order.
  uint8_t* plane = slots_[kSrc];
  if (palette) {
    for (int i = 0; i < n; ++i) {
      const uint32_t e = EntryOf(in, i);
      memcpy(plane + i * 4, &e, 4);
    }
    return;
  }
  // With rgb_order_ set, colour[2] goes to byte 0 and colour[0] to byte 2.
  const int first = rgb_order_ ? 2 : 0, last = 2 - first;
  const uint32_t fill = static_cast<uint32_t>(in.colour[first]) |
                        static_cast<uint32_t>(in.colour[1]) << 8 |
                        static_cast<uint32_t>(in.colour[last]) << 16;
  // A fill colour repeats from row to row; the plane is rebuilt only when it changes.
  if (fill_valid_ && fill == last_fill_) return;
  // Every pixel up to the working width gets the colour, not only the row's width_.
  for (int i = 0; i < working_width_; ++i) memcpy(plane + i * 4, &fill, 4);
  last_fill_ = fill;
  fill_valid_ = true;
}

void CQXHAL_SIMDComp_FillPlanes::LoadDestination(const RowInput& in) {
  const size_t n = static_cast<size_t>(width_);
  const bool aligned = aligned_ != 0;
  // An aligned row serves as its own plane; otherwise the slot gets a copy and the plane points to
  // the slot.
  auto bind = [&](int slot, uint8_t* row, size_t bytes) {
    if (aligned) {
      planes_[slot] = row;
    } else {
      planes_[slot] = slots_[slot];
      memcpy(slots_[slot], row, bytes);
    }
  };
  if (row_kind_ < QXHAL_FILL_TO_ALPHA) {
    bind(kDest, in.dest, n);
    if (row_kind_ == QXHAL_FILL_TO_GRAYA) bind(kDestAlpha, in.dest_alpha, n);
    return;
  }
  const int bpp = dest_bpp_;
  const bool alpha = row_kind_ == QXHAL_FILL_TO_ALPHA;
  if (Planar()) {
    for (int c = 0; c < 3; ++c) {
      uint8_t* plane = slots_[kDestBlue] + static_cast<size_t>(c) * working_width_;
      const int at = rgb_order_ ? 2 - c : c;
      // Unpacks each component into its plane, reading byte 2 − c instead of byte c for rgb_order_
      // rows.
      for (size_t i = 0; i < n; ++i) plane[i] = in.dest[i * bpp + at];
    }
  } else if (bpp == 4) {
    bind(kDest, in.dest, n * 4);
  } else {
    planes_[kDest] = slots_[kDest];
    // 3-byte pixels are widened to 4-byte slot pixels for Run; StoreRowDestAlpha narrows them
    // back.
    for (size_t i = 0; i < n; ++i) memcpy(slots_[kDest] + i * 4, in.dest + i * 3, 3);
  }
  if (bpp == 4 && alpha) {
    // Interleaved alpha stays in the pixels, where Run reads and writes it; only the planar rule
    // takes it from a plane. The fourth bytes of an opaque row stay in the pixels too.
    planes_[kDestAlpha] = slots_[kDestAlpha];
    if (Planar()) QXHAL_Rows().extract_fourth(in.dest, slots_[kDestAlpha], static_cast<int>(n));
  } else if (alpha) {
    // A 3-byte alpha row brings its alpha in a separate row.
    bind(kDestAlpha, in.dest_alpha, n);
  }
}

int CQXHAL_SIMDComp_FillPlanes::LoadPaletteRow(const uint8_t* src, uint8_t* dest,
                                               const uint8_t* clip, uint8_t* dest_alpha,
                                               const uint8_t* src_alpha,
                                               const uint8_t* gray_palette,
                                               const uint32_t* colour_palette, int src_left) {
  RowInput in;
  in.src = src;
  in.dest = dest;
  in.clip = clip;
  in.dest_alpha = dest_alpha;
  // Source alpha counts only for 8-bit palettes; a 1-bit row drops it.
  in.src_alpha = source_kind_ == QXHAL_FILL_PALETTE_8 ? src_alpha : nullptr;
  in.gray_palette = gray_palette;
  in.colour_palette = colour_palette;
  in.src_left = src_left;
  return LoadPlanes(in);
}

int CQXHAL_SIMDComp_FillPlanes::LoadPlanes(const RowInput& in) {
  // Nothing loads before a successful Init, or without both a dest row and a src row.
  if (!allocation_ || !in.dest || !in.src) return 0;
  row_kind_ = dest_kind_;
  // A rectangle picks opaque or alpha for each row from has_alpha, in place of dest_kind_.
  if (source_kind_ == QXHAL_FILL_RECT)
    row_kind_ = in.has_alpha ? QXHAL_FILL_TO_ALPHA : QXHAL_FILL_TO_OPAQUE;
  const bool needs_alpha_row =
      row_kind_ == QXHAL_FILL_TO_GRAYA || (row_kind_ == QXHAL_FILL_TO_ALPHA && dest_bpp_ == 3);
  // Gray-with-alpha rows and 3-byte alpha rows fail without their alpha row.
  if (needs_alpha_row && !in.dest_alpha) return 0;
  const uint8_t* clip = nullptr;
  if (in.clip) {
    if (aligned_) {
      clip = in.clip;
    } else {
      // An unaligned clip is copied into its slot so that Run may read the full working width.
      memcpy(slots_[kClip], in.clip, static_cast<size_t>(width_));
      clip = slots_[kClip];
    }
  }
  row_done_ = false;
  const bool palette = source_kind_ == QXHAL_FILL_PALETTE_1 || source_kind_ == QXHAL_FILL_PALETTE_8;
  // With every pixel fully covered the result is the palette colour itself, so Run and the store
  // skip this row through row_done_.
  if (palette && row_kind_ >= QXHAL_FILL_TO_ALPHA && !in.clip && !in.src_alpha) {
    // Full coverage: the palette colours (opaque where there is alpha), written here at once.
    row_done_ = FinishInLoad(in);
    return 1;
  }
  LoadCoverage(in, clip);
  LoadSource(in);
  LoadDestination(in);
  return 1;
}

int CQXHAL_SIMDComp_FillPlanes::Run() {
  if (!allocation_) return 0;
  if (row_done_) return 1;
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  const QXHAL_PlaneRuns& runs = QXHAL_PlaneRunsForCurrentIsa();
  const int width = RunWidth();
  // has_cover_ is false only for a palette row that has neither source alpha nor a clip.
  const uint8_t* cover = has_cover_ ? planes_[kCover] : nullptr;
  const uint8_t* select = select_ ? slots_[kSelect] : nullptr;
  if (row_kind_ < QXHAL_FILL_TO_ALPHA) {
    QXHAL_GrayRunArgs args;
    args.rule = row_kind_ == QXHAL_FILL_TO_MASK   ? QXHAL_MASK_UNION
                : row_kind_ == QXHAL_FILL_TO_GRAY ? QXHAL_GRAY_MERGE
                                                  : QXHAL_GRAY_OVER;
    // Mask fills paint their gray as it is; palettes blend it.
    const bool palette =
        source_kind_ == QXHAL_FILL_PALETTE_1 || source_kind_ == QXHAL_FILL_PALETTE_8;
    args.x_kind = palette ? QXHAL_GrayBlendKind(blend_mode_) : QXHAL_GRAYX_SOURCE;
    // Only the kernel case needs a separable kernel; a mode without one fails the row.
    if (args.x_kind == QXHAL_GRAYX_KERNEL) {
      args.kernel = QXHAL_SeparableKernelFor(table, blend_mode_);
      if (!args.kernel) return 0;
    }
    args.gray = slots_[kGray];
    args.dest = planes_[kDest];
    args.dest_alpha = row_kind_ == QXHAL_FILL_TO_GRAYA ? planes_[kDestAlpha] : nullptr;
    args.cover = cover;
    args.select = select;
    args.paint_transparent = !palette;
    args.width = width;
    runs.gray(args);
    return 1;
  }
  const bool palette_source =
      source_kind_ == QXHAL_FILL_PALETTE_1 || source_kind_ == QXHAL_FILL_PALETTE_8;
  // Planar rows need a non-separable kernel; interleaved rows take a separable one only for modes
  // above 0, so Normal and −1 run with a null kernel.
  QXHAL_SeparableKernel kernel = nullptr;
  QXHAL_NonSeparableKernel planar_kernel = nullptr;
  if (Planar()) {
    planar_kernel = QXHAL_NonSeparableKernelFor(table, blend_mode_);
    if (!planar_kernel) return 0;
  } else if (blend_mode_ > 0) {
    kernel = QXHAL_SeparableKernelFor(table, blend_mode_);
    if (!kernel) return 0;
  }
  uint8_t* dest_planes[3];
  const uint8_t* src_planes[3];
  for (int c = 0; c < 3; ++c) {
    src_planes[c] = slots_[kSrcBlue] + static_cast<size_t>(c) * working_width_;
    dest_planes[c] = slots_[kDestBlue] + static_cast<size_t>(c) * working_width_;
  }
  if (row_kind_ == QXHAL_FILL_TO_OPAQUE) {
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
      args.src = slots_[kSrc];
      args.dest = planes_[kDest];
      args.cover = cover;
      args.width = width;
      // A rectangle covers every pixel by its one alpha.
      if (source_kind_ == QXHAL_FILL_RECT) args.constant_cover = slots_[kCover][0];
      args.constant_source = !palette_source;
      // A rectangle without alpha makes the fourth bytes opaque as it goes.
      args.opaque_fourth = source_kind_ == QXHAL_FILL_RECT && dest_bpp_ == 4;
      // Sources other than rectangles keep the destination's fourth byte instead.
      args.keep_fourth = source_kind_ != QXHAL_FILL_RECT && dest_bpp_ == 4;
      runs.opaque(args);
    }
    return 1;
  }
  QXHAL_AlphaRunArgs args;
  args.kernel = kernel;
  args.planar_kernel = planar_kernel;
  args.src = slots_[kSrc];
  args.dest = planes_[kDest];
  for (int c = 0; c < 3; ++c) {
    args.src_planes[c] = src_planes[c];
    args.dest_planes[c] = dest_planes[c];
  }
  // The alpha routines always get a cover plane, the 255 plane when the row has none.
  args.cover = cover ? cover : full_plane_;
  args.dest_alpha = planes_[kDestAlpha];
  args.select = select;
  args.zero_cover_keeps = zero_cover_keeps_;
  // Separable modes weigh the blend by the backdrop alpha; non-separable ones do not.
  args.weigh_backdrop = !Planar();
  args.width = width;
  args.alpha_in_fourth = !Planar() && dest_bpp_ == 4;
  if (Planar()) runs.alpha_planar(args);
  else runs.alpha(args);
  return 1;
}

int CQXHAL_SIMDComp_FillPlanes::StoreRow(uint8_t* dest) {
  const bool needs_alpha_row = source_kind_ == QXHAL_FILL_RECT ||
                               dest_kind_ == QXHAL_FILL_TO_GRAYA ||
                               (dest_kind_ == QXHAL_FILL_TO_ALPHA && dest_bpp_ == 3);
  // Rectangles and rows that carry a separate alpha row are refused here and are stored through
  // StoreRowDestAlpha.
  if (needs_alpha_row) return 0;
  return StoreRowDestAlpha(dest, nullptr);
}

int CQXHAL_SIMDComp_FillPlanes::StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) {
  if (!allocation_ || !dest) return 0;
  // A row finished inside the load is already in dest.
  if (row_done_) return 1;
  const size_t n = static_cast<size_t>(width_);
  if (row_kind_ < QXHAL_FILL_TO_ALPHA) {
    // A destination bound in place was written directly, so the copy is skipped.
    if (planes_[kDest] != dest) memcpy(dest, planes_[kDest], n);
    if (row_kind_ == QXHAL_FILL_TO_GRAYA) {
      if (!dest_alpha) return 0;
      if (planes_[kDestAlpha] != dest_alpha) memcpy(dest_alpha, planes_[kDestAlpha], n);
    }
    return 1;
  }
  const int bpp = dest_bpp_;
  const bool alpha = row_kind_ == QXHAL_FILL_TO_ALPHA;
  if (Planar()) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t* plane = slots_[kDestBlue] + static_cast<size_t>(c) * working_width_;
      const int at = rgb_order_ ? 2 - c : c;
      // Writes each plane back into its component byte, mirroring the unpacking in
      // LoadDestination.
      for (size_t i = 0; i < n; ++i) dest[i * bpp + at] = plane[i];
    }
  } else if (bpp == 4) {
    if (planes_[kDest] != dest) memcpy(dest, planes_[kDest], n * 4);
  } else {
    // Drops the fourth byte of each slot pixel.
    for (size_t i = 0; i < n; ++i) memcpy(dest + i * 3, planes_[kDest] + i * 4, 3);
  }
  if (bpp == 4 && alpha && Planar()) {
    // Planar alpha rows put their alpha plane back into the fourth bytes.
    QXHAL_Rows().insert_fourth(dest, slots_[kDestAlpha], static_cast<int>(n));
  } else if (alpha && bpp == 3) {
    if (!dest_alpha) return 0;
    if (planes_[kDestAlpha] != dest_alpha) memcpy(dest_alpha, planes_[kDestAlpha], n);
  }
  return 1;
}

int CQXHAL_SIMDComp_DIBitmapCompositeRect::LoadRectRow(const uint8_t* color, uint8_t* dest,
                                                       uint8_t* dest_alpha, int dest_has_alpha, int,
                                                       int alpha) {
  if (!color) return 0;
  RowInput in;
  // The colour bytes double as the source row, which LoadPlanes requires to be non-null; the fifth
  // argument is ignored.
  in.src = color;
  in.dest = dest;
  in.dest_alpha = dest_alpha;
  in.has_alpha = dest_has_alpha != 0;
  // Only the low byte of alpha counts: 300 becomes 44.
  in.alpha = alpha & 255;
  memcpy(in.colour, color, 3);
  return LoadPlanes(in);
}
