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
  if (working_width_ == 0) return 0;
  flags_ = flags;
  transform_ = (flags & QXHAL_RGB_TRANSFORM) ? icc : nullptr;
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
  if (!CarvePlanes(units, 4, slots_)) return 0;
  if (slots_[kTranslated]) packed_ = slots_[kTranslated] + static_cast<size_t>(3) * working_width_;
  return 1;
}

int CQXHAL_SIMDComp_RgbPlanes::LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                          const uint8_t* src_alpha) {
  if (!allocation_ || !src || !dest) return 0;
  const int n = width_;
  const bool aligned = aligned_ != 0;
  const bool has_alpha = (flags_ & QXHAL_RGB_SRC_ALPHA) != 0;
  const bool rgb_order = (flags_ & QXHAL_RGB_ORDER) != 0;
  // The translating and red-first classes read 4-byte sources with the alpha in byte 3; the
  // others take 3-byte pixels exactly when a source alpha row comes with them.
  if (flags_ & (QXHAL_RGB_TRANSFORM | QXHAL_RGB_ORDER)) src_alpha = nullptr;
  int src_step = src_bpp_;
  if (has_alpha) src_step = src_alpha ? 3 : 4;

  row_done_ = false;
  if (!has_alpha && !(flags_ & (QXHAL_RGB_PLANAR | QXHAL_RGB_TRANSFORM)) && blend_mode_ <= 0 &&
      (!clip || (flags_ & QXHAL_RGB_NO_CLIP))) {
    // Full coverage without a blend: the row is the source colour, written here at once.
    CopyColour(src, dest, n);
    row_done_ = true;
    return 1;
  }
  // Source colour: the translated row, the caller's row, or a widened copy.
  const uint8_t* colour = src;
  int colour_step = src_step;
  if (flags_ & QXHAL_RGB_TRANSFORM) {
    QXHAL_PackPixels3(src, packed_, n);
    QXHAL_GetIccTranslator()(transform_, slots_[kTranslated], packed_, n);
    colour = slots_[kTranslated];
    colour_step = 3;
  }
  if (flags_ & QXHAL_RGB_PLANAR) {
    for (int c = 0; c < 3; ++c) {
      uint8_t* s = slots_[kSrcBlue + c];
      uint8_t* d = slots_[kDestBlue + c];
      const int at = rgb_order ? 2 - c : c;
      for (int i = 0; i < n; ++i) {
        s[i] = colour[i * colour_step + c];
        d[i] = dest[i * dest_bpp_ + at];
      }
    }
  } else {
    if (aligned && colour == src && colour_step == 4 && !rgb_order) {
      planes_[kSrc] = const_cast<uint8_t*>(src);  // Run never writes the source
    } else {
      uint8_t* plane = planes_[kSrc] = slots_[kSrc];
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
    if (dest_bpp_ == 4) {
      // Run leaves the fourth bytes as they are.
      if (aligned) {
        planes_[kDest] = dest;
      } else {
        planes_[kDest] = slots_[kDest];
        memcpy(planes_[kDest], dest, static_cast<size_t>(n) * 4);
      }
    } else {
      uint8_t* plane = planes_[kDest] = slots_[kDest];
      for (int i = 0; i < n; ++i) memcpy(plane + i * 4, dest + i * 3, 3);
    }
  }

  // Coverage: source alpha times clip, the clip alone, or none.
  const uint8_t* clip_plane = nullptr;
  if (clip && !(flags_ & QXHAL_RGB_NO_CLIP)) {
    if (aligned) {
      clip_plane = clip;
    } else {
      memcpy(slots_[kClip], clip, static_cast<size_t>(n));
      clip_plane = slots_[kClip];
    }
  }
  cover_from_source_ = false;
  if (!has_alpha) {
    cover_ = clip_plane;
    return 1;
  }
  if (!src_alpha && !clip_plane &&
      !(flags_ & (QXHAL_RGB_PLANAR | QXHAL_RGB_ORDER | QXHAL_RGB_TRANSFORM))) {
    // The source plane holds the 4-byte source, alpha in byte 3: Run reads the cover there.
    cover_ = nullptr;
    cover_from_source_ = true;
    return 1;
  }
  const uint8_t* alpha;
  if (src_alpha && aligned) {
    alpha = src_alpha;
  } else if (src_alpha) {
    memcpy(slots_[kAlpha], src_alpha, static_cast<size_t>(n));
    alpha = slots_[kAlpha];
  } else {
    QXHAL_Rows().extract_fourth(src, slots_[kAlpha], n);
    alpha = slots_[kAlpha];
  }
  if (clip_plane) {
    QXHAL_MulCover(alpha, clip_plane, slots_[kCover], n);
    cover_ = slots_[kCover];
  } else {
    cover_ = alpha;
  }
  return 1;
}

void CQXHAL_SIMDComp_RgbPlanes::CopyColour(const uint8_t* src, uint8_t* dest, int n) const {
  const bool rgb_order = (flags_ & QXHAL_RGB_ORDER) != 0;
  if (!rgb_order && src_bpp_ == 4 && dest_bpp_ == 4) {
    QXHAL_Rows().copy_keep_fourth(src, dest, n);
  } else if (!rgb_order && src_bpp_ == 3 && dest_bpp_ == 3) {
    memcpy(dest, src, static_cast<size_t>(n) * 3);
  } else {
    for (int i = 0; i < n; ++i) {
      const uint8_t* s = src + i * src_bpp_;
      uint8_t* d = dest + i * dest_bpp_;
      d[0] = s[rgb_order ? 2 : 0];
      d[1] = s[1];
      d[2] = s[rgb_order ? 0 : 2];
    }
  }
}

int CQXHAL_SIMDComp_RgbPlanes::Run() {
  if (!allocation_) return 0;
  if (row_done_) return 1;
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  const QXHAL_PlaneRuns& runs = QXHAL_PlaneRunsForCurrentIsa();
  const int width = RunWidth();
  if (flags_ & QXHAL_RGB_PLANAR) {
    QXHAL_OpaquePlanarRunArgs args;
    args.kernel = QXHAL_NonSeparableKernelFor(table, blend_mode_);
    if (!args.kernel) return 0;
    for (int c = 0; c < 3; ++c) {
      args.src[c] = slots_[kSrcBlue + c];
      args.dest[c] = slots_[kDestBlue + c];
    }
    args.cover = cover_;
    args.width = width;
    runs.opaque_planar(args);
    return 1;
  }
  QXHAL_OpaqueRunArgs args;
  args.kernel = nullptr;
  // Normal and no blend take the source itself.
  if (blend_mode_ > 0) {
    args.kernel = QXHAL_SeparableKernelFor(table, blend_mode_);
    if (!args.kernel) return 0;
  }
  args.src = planes_[kSrc];
  args.dest = planes_[kDest];
  args.cover = cover_;
  args.width = width;
  args.cover_is_src_alpha = cover_from_source_;
  args.keep_fourth = dest_bpp_ == 4;
  runs.opaque(args);
  return 1;
}

int CQXHAL_SIMDComp_RgbPlanes::StorePlanes(uint8_t* dest) {
  if (!allocation_ || !dest) return 0;
  if (row_done_) return 1;
  const int n = width_;
  if (flags_ & QXHAL_RGB_PLANAR) {
    const bool rgb_order = (flags_ & QXHAL_RGB_ORDER) != 0;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* plane = slots_[kDestBlue + c];
      const int at = rgb_order ? 2 - c : c;
      for (int i = 0; i < n; ++i) dest[i * dest_bpp_ + at] = plane[i];
    }
    return 1;
  }
  const uint8_t* plane = planes_[kDest];
  if (dest_bpp_ == 3) {
    for (int i = 0; i < n; ++i) memcpy(dest + i * 3, plane + i * 4, 3);
    return 1;
  }
  // Run kept the fourth bytes as they began.
  if (plane != dest) memcpy(dest, plane, static_cast<size_t>(n) * 4);
  return 1;
}
