/*
 * Composites rows onto destinations that carry alpha. InitPlanes sizes and carves the plane slots
 * once; then for each row LoadPlanes binds or copies the colour, alpha and clip rows into planes,
 * RunPlanes picks a kernel and a run function for the current instruction set and blends them, and
 * StorePlanes writes colour and alpha back. The three row calls must come in that order, as they
 * share planes_, slots_, row_clip_ and the direct_ flag that LoadPlanes sets. The portable run
 * functions step sixteen pixels at a time, computing each pixel's ratio once and finishing every
 * byte with the alpha rule.
 */
#include "simd/argb_compositors.h"

#include <cstring>

#include "simd/argb_run.h"
#include "simd/blend_kernels.h"

namespace {

// Truncating division: 510 gives 2 and 509 gives 1.
inline int Div255(int x) { return x / 255; }

// Colour byte of one rule from source s, backdrop b, blend result x, old alpha and ratio.
inline int Finish(int rule, int s, int b, int x, int back, int ratio) {
  // Without blending the colour is a plain mix of backdrop and source by ratio; b 100, s 200,
  // ratio 128 gives (100 * 127 + 200 * 128) / 255 = 150.
  if (rule == QXHAL_RULE_NO_BLEND) return Div255(b * (255 - ratio) + s * ratio);
  // The blend result weighed by the backdrop's alpha: over a transparent backdrop (back 0) it is
  // the source, over an opaque one the blend result.
  const int y = Div255(s * (255 - back) + x * back);
  if (rule == QXHAL_RULE_BLEND_NOCLIP) return y;
  // With clip the weighted result is then mixed onto the backdrop by ratio, as in the no-blend
  // rule.
  return Div255((255 - ratio) * b + ratio * y);
}

// Old alpha and ratio of sixteen pixels from p0; writes the new alpha where the rule keeps one.
void RatiosOf16(int rule, const uint8_t* src_alpha, uint8_t* dest_alpha, const uint8_t* clip,
                int p0, int* da, int* ratio) {
  // Reads and writes sixteen entries from p0 whatever the row width, so the alpha and clip planes
  // must reach p0 + 15.
  for (int i = 0; i < 16; ++i) {
    const int p = p0 + i;
    // A null clip row counts as full coverage 255.
    const int c = clip ? clip[p] : 255;
    const int back = dest_alpha[p];
    da[i] = back;
    int cover, alpha;
    switch (rule) {
      case QXHAL_RULE_WITH_ALPHA:
        cover = clip ? Div255(src_alpha[p] * c) : src_alpha[p];
        alpha = back + cover - Div255(back * cover);
        // Back 128 and cover 128 give alpha 128 + 128 - 64 = 192 and ratio 128 * 255 / 192 = 170;
        // alpha is at least cover, so the division only runs with a positive divisor.
        ratio[i] = back == 0 ? 255 : (cover == 0 ? 0 : cover * 255 / alpha);
        dest_alpha[p] = static_cast<uint8_t>(alpha);
        break;
      case QXHAL_RULE_BLEND_CLIP:
        // Coverage comes from the clip alone; a transparent backdrop stays transparent (alpha 0)
        // and takes ratio 255.
        alpha = back == 0 ? 0 : back + c - Div255(back * c);
        ratio[i] = back == 0 ? 255 : (c == 0 ? 0 : c * 255 / alpha);
        dest_alpha[p] = static_cast<uint8_t>(alpha);
        break;
      case QXHAL_RULE_NO_BLEND:
        alpha = back + c - Div255(back * c);
        // A zero clip keeps the backdrop (ratio 0); otherwise alpha is at least c, so the quotient
        // never exceeds 255.
        ratio[i] = c == 0 ? 0 : c * 255 / alpha;
        dest_alpha[p] = static_cast<uint8_t>(alpha);
        break;
      default:  // no clip: the stores make every pixel opaque
        ratio[i] = 255;
        break;
    }
  }
}

}  // namespace

int CQXHAL_SIMDComp_ArgbPlanes::InitPlanes(int blend_mode, int width, int src_Bpp, int dest_Bpp,
                                           bool interleaved, bool src_alpha) {
  // A non-positive width or a pixel size other than 3 or 4 bytes fails before any state changes.
  if (width <= 0 || (src_Bpp != 3 && src_Bpp != 4) || (dest_Bpp != 3 && dest_Bpp != 4)) return 0;
  SetGeometry(width, src_Bpp, dest_Bpp, blend_mode);
  if (working_width_ == 0) return 0;
  interleaved_ = interleaved;
  src_alpha_ = src_alpha;
  // Slot sizes in pixels of the working width, in carving order.
  // An aligned row points its planes at the caller's rows wherever the layouts agree, so only
  // the conversions get a slot; the alpha slots stay for 4-byte rows and missing alpha rows.
  const bool aligned = aligned_ != 0;
  uint64_t units[kPlaneCount] = {};
  if (interleaved) {
    // A reversed-order source always needs its slot, since LoadPlanes rewrites it into destination
    // order.
    units[kSrcColor] = aligned && src_Bpp == 4 && !rgb_order_ ? 0 : 4;
    units[kDestColor] = aligned && dest_Bpp == 4 ? 0 : 4;
  } else {
    // Per-channel form: one byte per pixel for each of the three source and three destination
    // channels.
    for (int c = 0; c < 3; ++c) units[kSrcBlue + c] = units[kDestBlue + c] = 1;
  }
  units[kSrcAlpha] = src_alpha ? 1 : 0;
  units[kDestAlpha] = 1;
  units[kClip] = aligned ? 0 : 1;
  if (!CarvePlanes(units, 0, slots_)) return 0;
  return 1;
}

int CQXHAL_SIMDComp_ArgbPlanes::LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                           uint8_t* dest_alpha, const uint8_t* src_alpha) {
  // Cleared first so that a rejected row does not keep the previous row's direct mode.
  direct_ = false;
  if (!allocation_ || !src || !dest) return 0;
  // Requires src_alpha_, so the classes built without source alpha never take this path, and both
  // alpha rows must be absent.
  direct_ = interleaved_ && src_alpha_ && !rgb_order_ && blend_mode_ == 0 && src_bpp_ == 4 &&
            dest_bpp_ == 4 && !src_alpha && !dest_alpha;
  if (direct_) {
    direct_src_ = src;
    direct_dest_ = dest;
    row_clip_ = clip;
    return 1;
  }
  const int n = width_;
  const bool aligned = aligned_ != 0;
  // Colour: an aligned 4-byte row is the plane itself; anything else is copied or widened.
  if (interleaved_) {
    if (rgb_order_) {
      // Reversed into destination order so that each kernel lane pairs the same channel.
      uint8_t* plane = planes_[kSrcColor] = slots_[kSrcColor];
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = src + static_cast<size_t>(i) * src_bpp_;
        // Bytes 0 and 2 swap, so (10, 20, 30) becomes (30, 20, 10); a 3-byte source gets 255 as
        // its fourth byte.
        plane[i * 4] = p[2];
        plane[i * 4 + 1] = p[1];
        plane[i * 4 + 2] = p[0];
        plane[i * 4 + 3] = src_bpp_ == 4 ? p[3] : 255;
      }
    } else if (aligned && src_bpp_ == 4) {
      planes_[kSrcColor] = const_cast<uint8_t*>(src);  // Run never writes the source
    } else {
      uint8_t* plane = planes_[kSrcColor] = slots_[kSrcColor];
      // 3-byte pixels are spread one per 4 bytes; the fourth byte of each slot pixel keeps
      // whatever it held.
      if (src_bpp_ == 4) memcpy(plane, src, static_cast<size_t>(n) * 4);
      else
        for (int i = 0; i < n; ++i) memcpy(plane + i * 4, src + i * 3, 3);
    }
    if (aligned && dest_bpp_ == 4) {
      planes_[kDestColor] = dest;
    } else {
      uint8_t* plane = planes_[kDestColor] = slots_[kDestColor];
      if (dest_bpp_ == 4) memcpy(plane, dest, static_cast<size_t>(n) * 4);
      else
        for (int i = 0; i < n; ++i) memcpy(plane + i * 4, dest + i * 3, 3);
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      uint8_t* s = slots_[kSrcBlue + c];
      uint8_t* d = slots_[kDestBlue + c];
      for (int i = 0; i < n; ++i) {
        s[i] = src[i * src_bpp_ + c];
        // Destination channels are read reversed in RGB order while the source keeps its own, so
        // plane c pairs the same channel on both sides.
        d[i] = dest[i * dest_bpp_ + (rgb_order_ ? 2 - c : c)];
      }
    }
  }
  // Alpha comes from the alpha row where one is given, else from the fourth bytes; a 3-byte
  // row without its alpha row counts as opaque.
  auto bind_alpha = [&](int plane, uint8_t* row, const uint8_t* pixels, int bpp) {
    if (row) {
      if (aligned) {
        // An aligned alpha row is bound directly, so the run's alpha writes land in the caller's
        // row.
        planes_[plane] = row;
      } else {
        planes_[plane] = slots_[plane];
        memcpy(planes_[plane], row, static_cast<size_t>(n));
      }
      return;
    }
    uint8_t* a = planes_[plane] = slots_[plane];
    if (bpp == 4)
      for (int i = 0; i < n; ++i) a[i] = pixels[i * 4 + 3];
    else memset(a, 255, static_cast<size_t>(n));
  };
  // A null src_alpha row here takes the fourth bytes of src, or 255 for a 3-byte source.
  if (src_alpha_) bind_alpha(kSrcAlpha, const_cast<uint8_t*>(src_alpha), src, src_bpp_);
  bind_alpha(kDestAlpha, dest_alpha, dest, dest_bpp_);
  // A row without clip is composited at full coverage; the clip slot stays for later rows.
  if (!clip) {
    row_clip_ = nullptr;
  } else if (aligned) {
    row_clip_ = clip;
  } else {
    // The clip slot is carved only for unaligned rows, which are the only ones copied into it.
    memcpy(slots_[kClip], clip, static_cast<size_t>(n));
    row_clip_ = slots_[kClip];
  }
  return 1;
}

void QXHAL_ArgbRun_Portable(const QXHAL_ArgbRunArgs& a) {
  // Each step is four quarters of four pixels (16 bytes); a width that is not a multiple of 16
  // still reads and writes a whole last step.
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    int da[16], ratio[16];
    RatiosOf16(a.rule, a.src_alpha, a.dest_alpha, a.clip, p0, da, ratio);
    const uint8_t* s = a.src + static_cast<size_t>(p0) * 4;
    uint8_t* d = a.dest + static_cast<size_t>(p0) * 4;
    for (int q = 0; q < 4; ++q, s += 16, d += 16) {
      QXHAL_Lanes s_lo, s_hi, b_lo, b_hi, x_lo, x_hi;
      for (int k = 0; k < 8; ++k) {
        s_lo.lane[k] = s[k];
        s_hi.lane[k] = s[8 + k];
        b_lo.lane[k] = d[k];
        b_hi.lane[k] = d[8 + k];
      }
      // A null kernel (normal mode) leaves x as the source byte itself.
      if (a.kernel) a.kernel(&s_lo, &s_hi, &b_lo, &b_hi, &x_lo, &x_hi);
      for (int k = 0; k < 16; ++k) {
        // Byte k of quarter q belongs to pixel q * 4 + k / 4, whose old alpha and ratio are used.
        const int x = a.kernel ? (k < 8 ? x_lo.lane[k] : x_hi.lane[k - 8]) : s[k];
        d[k] = static_cast<uint8_t>(
            Finish(a.rule, s[k], d[k], x, da[q * 4 + k / 4], ratio[q * 4 + k / 4]));
      }
    }
  }
}

QXHAL_ArgbRunFunc QXHAL_ArgbRunForCurrentIsa() {
#if defined(__i386__) || defined(__x86_64__)
  // Any kernel table other than the portable one selects the SSE2 run.
  if (&QXHAL_BlendKernels() != QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE)) return QXHAL_ArgbRun_Sse2;
#endif
  return QXHAL_ArgbRun_Portable;
}

void QXHAL_ArgbOver_Portable(const QXHAL_ArgbOverArgs& a) {
  for (int i = 0; i < a.width; ++i) {
    const uint8_t* s = a.src + static_cast<size_t>(i) * 4;
    uint8_t* d = a.dest + static_cast<size_t>(i) * 4;
    // Without a clip row the source alpha alone is the cover.
    const int cover = a.clip ? Div255(s[3] * a.clip[i]) : s[3];
    const int back = d[3];
    const int alpha = back + cover - Div255(back * cover);
    // The same ratio as the alpha rule in RatiosOf16, taken per pixel so any width works; the SSE
    // versions hand their leftover pixels here.
    const int ratio = back == 0 ? 255 : (cover == 0 ? 0 : cover * 255 / alpha);
    // Normal blends to the source itself, which the backdrop's alpha weighs back to the source.
    for (int c = 0; c < 3; ++c)
      d[c] = static_cast<uint8_t>(Div255(d[c] * (255 - ratio) + s[c] * ratio));
    d[3] = static_cast<uint8_t>(alpha);
  }
}

QXHAL_ArgbOverFunc QXHAL_ArgbOverForCurrentIsa() {
#if defined(__i386__) || defined(__x86_64__)
  const QXHAL_KernelTable* current = &QXHAL_BlendKernels();
  // Each wider table is checked first against the one in use; any other table falls back to the
  // portable version.
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_AVX2)) return QXHAL_ArgbOver_Avx2;
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_SSE41)) return QXHAL_ArgbOver_Sse41;
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_SSE2)) return QXHAL_ArgbOver_Sse2;
#endif
  return QXHAL_ArgbOver_Portable;
}

QXHAL_ArgbPlanarRunFunc QXHAL_ArgbPlanarRunForCurrentIsa() {
#if defined(__i386__) || defined(__x86_64__)
  if (&QXHAL_BlendKernels() != QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE))
    return QXHAL_ArgbPlanarRun_Sse2;
#endif
  return QXHAL_ArgbPlanarRun_Portable;
}

// Same steps in two halves of eight lanes per channel plane; unlike the interleaved run the kernel
// is always called, so it must be non-null.
void QXHAL_ArgbPlanarRun_Portable(const QXHAL_ArgbPlanarRunArgs& a) {
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    int da[16], ratio[16];
    RatiosOf16(a.rule, a.src_alpha, a.dest_alpha, a.clip, p0, da, ratio);
    for (int half = 0; half < 2; ++half) {
      const int base = p0 + half * 8;
      QXHAL_Lanes s[3], b[3], x[3];
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 8; ++k) {
          s[c].lane[k] = a.src[c][base + k];
          b[c].lane[k] = a.dest[c][base + k];
        }
      a.kernel(&s[0], &s[1], &s[2], &b[0], &b[1], &b[2], &x[0], &x[1], &x[2]);
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 8; ++k)
          a.dest[c][base + k] = static_cast<uint8_t>(Finish(a.rule, s[c].lane[k], b[c].lane[k],
                                                            static_cast<int16_t>(x[c].lane[k]),
                                                            da[half * 8 + k], ratio[half * 8 + k]));
    }
  }
}

int CQXHAL_SIMDComp_ArgbPlanes::RunPlanes(Kind kind) {
  if (!allocation_) return 0;
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  QXHAL_SeparableKernel separable = nullptr;
  QXHAL_NonSeparableKernel non_separable = nullptr;
  // No-blend skips the kernel lookup; otherwise a blend mode without a kernel for the form in use
  // fails with 0.
  if (kind != kNoBlend) {
    if (interleaved_) separable = QXHAL_SeparableKernelFor(table, blend_mode_);
    else non_separable = QXHAL_NonSeparableKernelFor(table, blend_mode_);
    if (!separable && !non_separable) return 0;
  }
  if (direct_) {
    // Direct mode only serves the with-alpha rule; any other kind returns 0 without touching the
    // row.
    if (kind != kWithAlpha) return 0;
    QXHAL_ArgbOverArgs args;
    args.src = direct_src_;
    args.dest = direct_dest_;
    args.clip = row_clip_;
    args.width = width_;
    QXHAL_ArgbOverForCurrentIsa()(args);
    return 1;
  }
  // The alpha planes and the geometry, alike in both forms.
  auto set_alphas = [&](auto& args) {
    args.rule = kind;
    args.src_alpha = src_alpha_ ? planes_[kSrcAlpha] : nullptr;
    args.dest_alpha = planes_[kDestAlpha];
    args.clip = row_clip_;
    args.width = RunWidth();
  };
  if (interleaved_) {
    QXHAL_ArgbRunArgs args;
    set_alphas(args);
    // Normal blends to the source itself: no kernel call needed.
    args.kernel = blend_mode_ == 0 ? nullptr : separable;
    args.src = planes_[kSrcColor];
    args.dest = planes_[kDestColor];
    QXHAL_ArgbRunForCurrentIsa()(args);
    return 1;
  }
  QXHAL_ArgbPlanarRunArgs args;
  set_alphas(args);
  args.kernel = non_separable;
  for (int c = 0; c < 3; ++c) {
    // Per-channel planes always come from the slots that LoadPlanes filled.
    args.src[c] = slots_[kSrcBlue + c];
    args.dest[c] = slots_[kDestBlue + c];
  }
  QXHAL_ArgbPlanarRunForCurrentIsa()(args);
  return 1;
}

int CQXHAL_SIMDComp_ArgbPlanes::StorePlanes(uint8_t* dest, uint8_t* dest_alpha, bool opaque) {
  if (!allocation_ || !dest) return 0;
  const int n = width_;
  if (direct_) {
    // Run wrote the loaded row itself, alpha in its fourth bytes.
    if (dest != direct_dest_) memcpy(dest, direct_dest_, static_cast<size_t>(n) * 4);
    if (dest_alpha)
      for (int i = 0; i < n; ++i) dest_alpha[i] = opaque ? 255 : dest[i * 4 + 3];
    return 1;
  }
  if (interleaved_) {
    const uint8_t* plane = planes_[kDestColor];
    // A plane that is the destination row itself needs no copy; otherwise three colour bytes per
    // pixel are written, leaving each fourth byte to the alpha step below.
    if (plane != dest)
      for (int i = 0; i < n; ++i) memcpy(dest + i * dest_bpp_, plane + i * 4, 3);
  } else {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i)
        dest[i * dest_bpp_ + (rgb_order_ ? 2 - c : c)] = slots_[kDestBlue + c][i];
  }
  const uint8_t* alpha = planes_[kDestAlpha];
  // A given alpha row takes the alpha; without one a 4-byte destination gets it in its fourth
  // bytes and a 3-byte destination drops it.
  if (dest_alpha) {
    if (opaque) memset(dest_alpha, 255, static_cast<size_t>(n));
    else if (alpha != dest_alpha) memcpy(dest_alpha, alpha, static_cast<size_t>(n));
  } else if (dest_bpp_ == 4) {
    for (int i = 0; i < n; ++i) dest[i * 4 + 3] = opaque ? 255 : alpha[i];
  }
  return 1;
}

int CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse::Run() {
  // Blend mode -1 selects the no-blend rule; otherwise the clip flag set by Init chooses between
  // the two blend rules.
  if (blend_mode_ == -1) return RunPlanes(kNoBlend);
  return RunPlanes(clip_ ? kBlendClip : kBlendNoClip);
}
