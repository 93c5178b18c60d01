/*
 * Implements the shared row pipeline of the gray compositors. InitPlanes checks the source size
 * and the converters it needs, then lays out byte planes in one allocation. LoadPlanes turns a
 * source row into a gray plane and binds the destination, alpha, clip and coverage planes. Run
 * passes these to the gray routine for the current instruction set, with a rule chosen from the
 * flags and the blend mode. StorePlanes copies results back only where a plane was a copy of the
 * caller's row.
 */
#include "simd/gray_compositors.h"

#include <cstring>

#include "simd/blend_kernels.h"
#include "simd/icc_translate.h"
#include "simd/plane_runs.h"

int CQXHAL_SIMDComp_GrayPlanes::InitPlanes(int flags, int blend_mode, int width, int src_Bpp,
                                           void* icc) {
  // A CMYK source is always four bytes, so the caller's src_Bpp is overridden before the check
  // below.
  if (flags & QXHAL_GRAY_CMYK) src_Bpp = 4;
  if (width <= 0 || (src_Bpp != 3 && src_Bpp != 4)) return 0;
  // Colours become gray through the transform when there is one; CMYK without one needs the
  // built-in conversion.
  if (icc && !QXHAL_GetIccTranslator()) return 0;
  if (!icc && (flags & QXHAL_GRAY_CMYK) && !QXHAL_GetCmykConverter()) return 0;
  SetGeometry(width, src_Bpp, 1, blend_mode);
  // SetGeometry can leave a working width of zero; planes of that width would be empty, so Init
  // fails instead.
  if (working_width_ == 0) return 0;
  flags_ = flags;
  transform_ = icc;
  // Six byte planes, and room for a 4-byte source packed to 3 bytes for the transform.
  const uint64_t units = 6 + (icc ? 3 : 0);
  if (!AllocatePlanes(units * static_cast<uint64_t>(working_width_))) return 0;
  for (int i = 0; i <= kPacked; ++i) {
    slots_[i] = allocation_ + static_cast<size_t>(i) * static_cast<size_t>(working_width_);
    planes_[i] = slots_[i];
  }
  // Without a transform, the loop's kPacked pointer would sit at the end of the 6-plane
  // allocation, so it is cleared.
  if (!icc) slots_[kPacked] = planes_[kPacked] = nullptr;
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                           uint8_t* dest_alpha, const uint8_t* src_alpha) {
  if (!allocation_ || !src || !dest) return 0;
  if ((flags_ & QXHAL_GRAY_DEST_ALPHA) && !dest_alpha) return 0;
  const int n = width_;
  const bool aligned = aligned_ != 0;
  const bool cmyk = (flags_ & QXHAL_GRAY_CMYK) != 0;
  // Sources with alpha take 3-byte pixels exactly when their alpha row comes with them.
  int step = src_bpp_;
  // Example: with the source-alpha flag, a row that comes with its alpha row is read as 3-byte
  // pixels. Without the alpha row, it is read as 4-byte pixels with alpha in byte 3.
  if (flags_ & QXHAL_GRAY_SRC_ALPHA) step = src_alpha ? 3 : 4;
  if (cmyk) step = 4;

  uint8_t* gray = slots_[kGray];
  if (transform_) {
    const uint8_t* input = src;
    // The transform is fed 3-byte pixels, so 4-byte colour rows are packed first; a CMYK row goes
    // in with all four bytes.
    if (!cmyk && step == 4) {
      QXHAL_PackPixels3(src, slots_[kPacked], n);
      input = slots_[kPacked];
    }
    QXHAL_GetIccTranslator()(transform_, gray, input, n);
  } else if (cmyk) {
    const QXHAL_CmykConverter convert = QXHAL_GetCmykConverter();
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = src + i * 4;
      uint8_t r, g, b;
      convert(p[0], p[1], p[2], p[3], &r, &g, &b);
      // Weights of 30, 59 and 11 per hundred; for example, pure red 255 gives 7650 / 100 = 76
      // after integer division.
      gray[i] = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    }
  } else {
    QXHAL_Rows().luminance(src, step, gray, n);
  }

  // On aligned rows the caller's own row becomes the plane and is changed in place. Otherwise the
  // row is copied into this object's plane. Either way planes_ records which one Run will use.
  auto bind = [&](int slot, uint8_t* row) -> uint8_t* {
    if (aligned) return planes_[slot] = row;
    memcpy(slots_[slot], row, static_cast<size_t>(n));
    return planes_[slot] = slots_[slot];
  };
  bind(kDest, dest);
  if (flags_ & QXHAL_GRAY_DEST_ALPHA) bind(kDestAlpha, dest_alpha);
  const uint8_t* clip_plane = clip ? bind(kClip, const_cast<uint8_t*>(clip)) : nullptr;

  // Coverage: source alpha times clip, the clip alone, or none.
  const uint8_t* alpha = nullptr;
  // An alpha row counts only for sources that take one. A source-alpha source that arrives without
  // its row has byte 3 extracted instead.
  if (src_alpha && ((flags_ & QXHAL_GRAY_SRC_ALPHA) || cmyk)) {
    alpha = bind(kAlpha, const_cast<uint8_t*>(src_alpha));
  } else if (flags_ & QXHAL_GRAY_SRC_ALPHA) {
    QXHAL_Rows().extract_fourth(src, slots_[kAlpha], n);
    alpha = slots_[kAlpha];
  }
  cover_ = QXHAL_CombineCover(alpha, clip_plane, slots_[kCover], n);
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::Run() {
  if (!allocation_) return 0;
  QXHAL_GrayRunArgs args;
  args.x_kind = QXHAL_GrayBlendKind(blend_mode_);
  // Only the kernel kind needs a separable kernel; a mode with none makes Run fail before touching
  // any plane.
  if (args.x_kind == QXHAL_GRAYX_KERNEL) {
    args.kernel = QXHAL_SeparableKernelFor(QXHAL_BlendKernels(), blend_mode_);
    if (!args.kernel) return 0;
  }
  // Without a destination alpha row the gray is merged. With one, sources carrying alpha composite
  // over it.
  if (!(flags_ & QXHAL_GRAY_DEST_ALPHA)) args.rule = QXHAL_GRAY_MERGE;
  else if (flags_ & (QXHAL_GRAY_SRC_ALPHA | QXHAL_GRAY_CMYK)) args.rule = QXHAL_GRAY_OVER;
  else
    // An opaque source in Normal covers by the clip; blending keeps transparent pixels so.
    args.rule = blend_mode_ == 0 ? QXHAL_GRAY_OVER : QXHAL_GRAY_BLEND_OPAQUE;
  args.gray = slots_[kGray];
  args.dest = planes_[kDest];
  args.dest_alpha = (flags_ & QXHAL_GRAY_DEST_ALPHA) ? planes_[kDestAlpha] : nullptr;
  args.cover = cover_;
  args.width = RunWidth();
  QXHAL_PlaneRunsForCurrentIsa().gray(args);
  return 1;
}

int CQXHAL_SIMDComp_GrayPlanes::StorePlanes(uint8_t* dest, uint8_t* dest_alpha) {
  if (!allocation_ || !dest) return 0;
  const size_t n = static_cast<size_t>(width_);
  // Copying happens only when the plane was this object's copy; in the aligned case it is already
  // the caller's row.
  if (planes_[kDest] != dest) memcpy(dest, planes_[kDest], n);
  if ((flags_ & QXHAL_GRAY_DEST_ALPHA) && dest_alpha && planes_[kDestAlpha] != dest_alpha)
    memcpy(dest_alpha, planes_[kDestAlpha], n);
  return 1;
}
