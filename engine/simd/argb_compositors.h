#ifndef SIMD_ARGB_COMPOSITORS_H_
#define SIMD_ARGB_COMPOSITORS_H_

#include "simd/simd_context.h"

// Compositors onto destinations with alpha: a 4-byte row (alpha fourth) or a 3-byte row with a
// destination alpha row. Sources with alpha (Argb2Argb) or without (Rgb2Argb, coverage from the
// clip row). Separate classes blend interleaved planes with the separable kernels, NoneSeparate
// classes per-channel planes with the non-separable ones.

// Shared plane handling: every plane has a slot in the one allocation, and an aligned row points
// a plane straight at a caller row whenever the layouts agree.
class CQXHAL_SIMDComp_ArgbPlanes : public CQXHAL_SIMDContext_Base {
 public:
  enum Plane {
    kSrcColor = 0,
    kDestColor = 1,
    kSrcAlpha = 2,
    kDestAlpha = 3,
    kClip = 4,
    kSrcBlue = 5,
    kDestBlue = 8,
  };

 protected:
  // Sizes and carves the slots: interleaved (4-byte colour planes) or per channel.
  int InitPlanes(int blend_mode, int width, int src_Bpp, int dest_Bpp, bool interleaved,
                 bool src_alpha);
  // Fills the planes of one row; a null alpha row of a 4-byte row takes its fourth bytes.
  int LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                 const uint8_t* src_alpha);
  // Writes colour and, unless `opaque`, alpha back; `opaque` stores 255 in every alpha.
  int StorePlanes(uint8_t* dest, uint8_t* dest_alpha, bool opaque);
  // Composites the loaded planes; `kind` picks the alpha rule.
  // Values equal the QXHAL_ArgbRule codes.
  enum Kind { kWithAlpha = 0, kBlendClip = 1, kBlendNoClip = 2, kNoBlend = 3 };
  int RunPlanes(Kind kind);

  bool interleaved_ = true;
  bool src_alpha_ = true;
  // Destination stored red, green, blue, alpha; the source keeps blue, green, red.
  bool rgb_order_ = false;
  uint8_t* slots_[kPlaneCount] = {};
  // Clip of the current row, or null for full coverage.
  const uint8_t* row_clip_ = nullptr;
  // Normal mode on 4-byte rows with their alphas in the fourth bytes: Run composites the
  // caller's rows in place, without planes.
  bool direct_ = false;
  const uint8_t* direct_src_ = nullptr;
  uint8_t* direct_dest_ = nullptr;
};

class CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Base : public CQXHAL_SIMDComp_ArgbPlanes {
 public:
  int Run() override { return RunPlanes(kWithAlpha); }
};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base : public CQXHAL_SIMDComp_ArgbPlanes {
 public:
  int Run() override { return RunPlanes(kWithAlpha); }
};

// Sources with alpha, driven by LoadRowAlphas and StoreRowDestAlpha (the inner classes of
// factory index 1).
template <typename Base, bool kInterleaved>
class CQXHAL_SIMDComp_AlphasRow : public Base {
 public:
  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void*) override {
    return this->InitPlanes(blend_mode, width, src_Bpp, dest_Bpp, kInterleaved, true);
  }
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                    const uint8_t* src_alpha) override {
    return this->LoadPlanes(src, dest, clip, dest_alpha, src_alpha);
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return this->StorePlanes(dest, dest_alpha, false);
  }
};

class CQXHAL_SIMDComp_Context_Separate_Argb2Argb
    : public CQXHAL_SIMDComp_AlphasRow<CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Base, true> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb
    : public CQXHAL_SIMDComp_AlphasRow<CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base, false> {
};

// Sources without alpha. The Separate base also runs the no-blend rule (blend mode -1).
class CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse : public CQXHAL_SIMDComp_ArgbPlanes {
 public:
  int Run() override;

 protected:
  bool clip_ = true;
};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base : public CQXHAL_SIMDComp_ArgbPlanes {
 public:
  int Run() override { return RunPlanes(clip_ ? kBlendClip : kBlendNoClip); }

 protected:
  bool clip_ = true;
};

// Sources without alpha, driven by LoadRowDestAlpha and StoreRowDestAlpha (factory index 10 and
// the inner classes of 6 and 7). The NoClip classes ignore any clip row and store every
// destination alpha as 255; the NoBlend class runs blend mode -1 whatever it is given.
template <typename Base, bool kInterleaved, bool kClip, bool kNoBlend>
class CQXHAL_SIMDComp_DestAlphaRow : public Base {
 public:
  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void*) override {
    this->clip_ = kClip;
    return this->InitPlanes(kNoBlend ? -1 : blend_mode, width, src_Bpp, dest_Bpp, kInterleaved,
                            false);
  }
  int LoadRowDestAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                       uint8_t* dest_alpha) override {
    return this->LoadPlanes(src, dest, kClip ? clip : nullptr, dest_alpha, nullptr);
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return this->StorePlanes(dest, dest_alpha, !kClip);
  }
};

class CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip
    : public CQXHAL_SIMDComp_DestAlphaRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                          true, false> {};
class CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip
    : public CQXHAL_SIMDComp_DestAlphaRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                          false, false> {};
class CQXHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip
    : public CQXHAL_SIMDComp_DestAlphaRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                          true, true> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip
    : public CQXHAL_SIMDComp_DestAlphaRow<CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, false,
                                          true, false> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip
    : public CQXHAL_SIMDComp_DestAlphaRow<CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, false,
                                          false, false> {};

// Wrappers (factory indices 1, 6 and 7).
class CQXHAL_SIMDComp_Context_Argb2Argb
    : public CQXHAL_SIMDComp_Wrapper<CQXHAL_SIMDComp_Context_Separate_Argb2Argb,
                                     CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb> {
 public:
  using CQXHAL_SIMDComp_Wrapper::CQXHAL_SIMDComp_Wrapper;
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                    const uint8_t* src_alpha) override {
    return inner_ && inner_->LoadRowAlphas(src, dest, clip, dest_alpha, src_alpha) ? 1 : 0;
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return inner_ && inner_->StoreRowDestAlpha(dest, dest_alpha) ? 1 : 0;
  }
};

template <typename Separate, typename NoneSeparate>
class CQXHAL_SIMDComp_DestAlphaWrapper : public CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate> {
 public:
  using CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate>::CQXHAL_SIMDComp_Wrapper;
  int LoadRowDestAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                       uint8_t* dest_alpha) override {
    return this->inner_ && this->inner_->LoadRowDestAlpha(src, dest, clip, dest_alpha) ? 1 : 0;
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return this->inner_ && this->inner_->StoreRowDestAlpha(dest, dest_alpha) ? 1 : 0;
  }
};

class CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip
    : public CQXHAL_SIMDComp_DestAlphaWrapper<
          CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip,
          CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip> {
 public:
  using CQXHAL_SIMDComp_DestAlphaWrapper::CQXHAL_SIMDComp_DestAlphaWrapper;
};
class CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip
    : public CQXHAL_SIMDComp_DestAlphaWrapper<
          CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip,
          CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip> {
 public:
  using CQXHAL_SIMDComp_DestAlphaWrapper::CQXHAL_SIMDComp_DestAlphaWrapper;
};

// Destinations in red, green, blue, alpha order (factory indices 18, 19, 23 and 25), driven by
// LoadRow (or LoadRowNoClip) and StoreRow. `kNoClipLoad` marks the classes loaded without clip.
template <typename Base, bool kInterleaved, bool kSrcAlpha, bool kNoClipLoad, bool kOpaque,
          bool kNoBlend>
class CQXHAL_SIMDComp_RgbOrderRow : public Base {
 public:
  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void*) override {
    this->rgb_order_ = true;
    this->clip_ = !kNoClipLoad;
    return this->InitPlanes(kNoBlend ? -1 : blend_mode, width, src_Bpp, dest_Bpp, kInterleaved,
                            kSrcAlpha);
  }
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    if (kNoClipLoad) return 0;
    return this->LoadPlanes(src, dest, clip, nullptr, nullptr);
  }
  int LoadRowNoClip(const uint8_t* src, uint8_t* dest) override {
    if (!kNoClipLoad) return 0;
    return this->LoadPlanes(src, dest, nullptr, nullptr, nullptr);
  }
  int StoreRow(uint8_t* dest) override { return this->StorePlanes(dest, nullptr, kOpaque); }
};

// Argb2Argb bases carry no clip flag; give them one so the row template serves every family.
class CQXHAL_SIMDComp_Context_Separate_Argb2Argb_OrderBase
    : public CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Base {
 protected:
  bool clip_ = true;
};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_OrderBase
    : public CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base {
 protected:
  bool clip_ = true;
};

class CQXHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_Separate_Argb2Argb_OrderBase, true,
                                         true, false, false, false> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_OrderBase,
                                         false, true, false, false, false> {};
class CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                         false, false, false, false> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, false,
                                         false, false, false, false> {};
class CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                         false, true, true, false> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, false,
                                         false, true, true, false> {};
class CQXHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder
    : public CQXHAL_SIMDComp_RgbOrderRow<CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, true,
                                         false, false, false, true> {};

template <typename Separate, typename NoneSeparate>
class CQXHAL_SIMDComp_RowWrapper : public CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate> {
 public:
  using CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate>::CQXHAL_SIMDComp_Wrapper;
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return this->inner_ && this->inner_->LoadRow(src, dest, clip) ? 1 : 0;
  }
  int StoreRow(uint8_t* dest) override {
    return this->inner_ && this->inner_->StoreRow(dest) ? 1 : 0;
  }
};

class CQXHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder
    : public CQXHAL_SIMDComp_RowWrapper<
          CQXHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder,
          CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder> {
 public:
  using CQXHAL_SIMDComp_RowWrapper::CQXHAL_SIMDComp_RowWrapper;
};
class CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder
    : public CQXHAL_SIMDComp_RowWrapper<
          CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder,
          CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder> {
 public:
  using CQXHAL_SIMDComp_RowWrapper::CQXHAL_SIMDComp_RowWrapper;
};
class CQXHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder
    : public CQXHAL_SIMDComp_Wrapper<
          CQXHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder,
          CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder> {
 public:
  using CQXHAL_SIMDComp_Wrapper::CQXHAL_SIMDComp_Wrapper;
  int LoadRowNoClip(const uint8_t* src, uint8_t* dest) override {
    return inner_ && inner_->LoadRowNoClip(src, dest) ? 1 : 0;
  }
  int StoreRow(uint8_t* dest) override { return inner_ && inner_->StoreRow(dest) ? 1 : 0; }
};

#endif  // SIMD_ARGB_COMPOSITORS_H_
