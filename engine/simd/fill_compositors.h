/*
 * Declares the compositors whose source is a fill colour, an indexed row or a rectangle colour,
 * all built on one plane-based base. Each concrete class fixes a destination kind, a source kind
 * and a byte order through its constructor. Its load override packs the caller's arguments into a
 * RowInput and forwards it to LoadPlanes or LoadPaletteRow. Init, Run and the stores are shared
 * from the base, and a row goes through a load, then Run, then a store. The base keeps its planes,
 * palette table and last fill value across rows, so later rows can reuse what earlier rows
 * prepared.
 */
#ifndef SIMD_FILL_COMPOSITORS_H_
#define SIMD_FILL_COMPOSITORS_H_

#include "simd/simd_context.h"

// Compositors whose source is one fill colour through a bit or byte mask, one colour over a
// rectangle span, or an indexed row through its palette. No entry wrapper drives them; their
// loads take the rows and the fill values directly.

// Destination kinds.
enum QXHAL_FillDest : int {
  QXHAL_FILL_TO_MASK = 0,
  QXHAL_FILL_TO_GRAY = 1,
  QXHAL_FILL_TO_GRAYA = 2,   // gray row and destination alpha row
  QXHAL_FILL_TO_ALPHA = 3,   // 4-byte colour with alpha in byte 3, or 3-byte with an alpha row
  QXHAL_FILL_TO_OPAQUE = 4,  // 3- or 4-byte colour without alpha, fourth byte kept
};

// Source kinds.
enum QXHAL_FillSource : int {
  QXHAL_FILL_BIT_MASK = 0,
  QXHAL_FILL_BYTE_MASK = 1,
  QXHAL_FILL_PALETTE_1 = 2,  // 1-bit indices
  QXHAL_FILL_PALETTE_8 = 3,  // 8-bit indices
  QXHAL_FILL_RECT = 4,
};

// Holds every plane of one row in slots_, indexed by Slot. It also holds per-row flags that the
// load sets and Run and the stores read. Because all concrete classes share it, each behaviour
// difference comes from dest_kind_, source_kind_ and rgb_order_, not from overrides.
class CQXHAL_SIMDComp_FillPlanes : public CQXHAL_SIMDContext_Base {
 public:
  enum Slot {
    kSelect = 0,
    kCover = 1,
    kGray = 2,
    kDest = 3,
    kDestAlpha = 4,
    kSrc = 5,
    kClip = 6,
    kSrcBlue = 7,
    // kDestBlue is the last slot index; the destination planes from here on share this one slot.
    kDestBlue = 8,  // three planes of the working width each, from here on in one slot
  };

  // The three values are fixed for the object's life; each concrete class passes constants here,
  // so nothing changes them after construction.
  CQXHAL_SIMDComp_FillPlanes(int dest_kind, int source_kind, bool rgb_order)
      : dest_kind_(dest_kind), source_kind_(source_kind), rgb_order_(rgb_order) {}

  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc) override;
  int Run() override;
  int StoreRow(uint8_t* dest) override;
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override;

 protected:
  // Everything one row brings; each load fills the fields its class takes.
  struct RowInput {
    const uint8_t* src = nullptr;  // mask bits or bytes, palette indices
    uint8_t* dest = nullptr;
    const uint8_t* clip = nullptr;
    uint8_t* dest_alpha = nullptr;
    const uint8_t* src_alpha = nullptr;
    const uint8_t* gray_palette = nullptr;
    const uint32_t* colour_palette = nullptr;
    int src_left = 0;
    int gray = 0, alpha = 255;
    uint8_t colour[3] = {0, 0, 0};  // blue, green, red (destination bytes 0, 1, 2)
    bool has_alpha = true;          // rectangle rows
  };
  int LoadPlanes(const RowInput& in);
  // A paletted row: gray entries or 32-bit colours; a source alpha row counts for 8-bit sources
  // only.
  int LoadPaletteRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                     const uint8_t* src_alpha, const uint8_t* gray_palette,
                     const uint32_t* colour_palette, int src_left);

 private:
  // Planar work happens only for colour destinations, so planar_ alone is not enough; a mask, gray
  // or gray-with-alpha destination always reports false here even when planar_ is set.
  bool Planar() const { return planar_ && dest_kind_ >= QXHAL_FILL_TO_ALPHA; }
  void LoadCoverage(const RowInput& in, const uint8_t* clip);
  // The palette of the row in plane order (colour) or as grays, in table_.
  void BuildTable(const RowInput& in);
  // Gives palette entry i of the row, taken from whichever of gray_palette or colour_palette the
  // RowInput carries.
  uint32_t EntryOf(const RowInput& in, int i) const;
  // A paletted row of full coverage is written by the load; Run and the store then pass.
  bool FinishInLoad(const RowInput& in);
  void LoadSource(const RowInput& in);
  void LoadDestination(const RowInput& in);

  int dest_kind_;
  int source_kind_;
  bool rgb_order_;
  // Set at Init from the blend mode and read through Planar().
  bool planar_ = false;  // non-separable modes on channel planes
  int row_kind_ = 0;     // destination kind of the current row (rectangles change it)
  bool zero_cover_keeps_ = false;
  bool has_cover_ = false;
  bool select_ = false;
  uint8_t* slots_[kPlaneCount] = {};
  uint8_t* full_plane_ = nullptr;  // a plane of 255
  bool row_done_ = false;
  // When this is true and the next fill equals last_fill_, the source plane can stay as it is
  // instead of being filled again.
  bool fill_valid_ = false;  // the source plane holds last_fill_
  uint32_t last_fill_ = 0;
  // With 256 entries the table covers every 8-bit index; a 1-bit source only ever indexes entries
  // 0 and 1.
  uint32_t table_[256] = {};
};

// The intermediate bases of the families that share a destination kind.
#define QXHAL_FILL_BASE(name)                                        \
  class CQXHAL_SIMDComp_##name : public CQXHAL_SIMDComp_FillPlanes { \
   public:                                                           \
    using CQXHAL_SIMDComp_FillPlanes::CQXHAL_SIMDComp_FillPlanes;    \
  };
// Each of these intermediate bases only inherits the three-argument constructor and adds no
// members. They give a shared type to concrete classes that differ only in byte order or in name.
QXHAL_FILL_BASE(BitMask2Argb_Base)
QXHAL_FILL_BASE(BitMask2Rgb_Base)
QXHAL_FILL_BASE(ByteMask2Argb_Base)
QXHAL_FILL_BASE(ByteMask2Rgb_Base)
QXHAL_FILL_BASE(1bppRgb2Argb_NoBlend_Base)
QXHAL_FILL_BASE(1bppRgb2Rgb_NoBlend_Base)
QXHAL_FILL_BASE(8bppRgb2Argb_NoBlend_Base)
#undef QXHAL_FILL_BASE

// Concrete classes: each fixes its kinds and answers its own load.
template <typename Base, int kDestKind, int kSourceKind, bool kRgbOrder>
class CQXHAL_SIMDComp_MaskFill : public Base {
 public:
  // The template arguments become the base's fixed kinds, so a MaskFill instance cannot switch
  // between bit and byte masks or between destinations.
  CQXHAL_SIMDComp_MaskFill() : Base(kDestKind, kSourceKind, kRgbOrder) {}
  // The mask row and the fill values go straight into a RowInput, and all later work happens in
  // LoadPlanes.
  int LoadMaskRow(const uint8_t* mask, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                  int gray, int alpha, int src_left, int red, int green, int blue) override {
    typename CQXHAL_SIMDComp_FillPlanes::RowInput in;
    in.src = mask;
    in.dest = dest;
    in.clip = clip;
    in.dest_alpha = dest_alpha;
    // Only the low byte of gray and alpha is kept, so 300 becomes 44 and -1 becomes 255; no
    // clamping happens.
    in.gray = gray & 255;
    in.alpha = alpha & 255;
    in.src_left = src_left;
    // The colour is always stored blue, green, red in the RowInput, whatever kRgbOrder says. The
    // order flag reaches the base only through the constructor.
    in.colour[0] = static_cast<uint8_t>(blue);
    in.colour[1] = static_cast<uint8_t>(green);
    in.colour[2] = static_cast<uint8_t>(red);
    return this->LoadPlanes(in);
  }
};

// Derives straight from the plane base and always passes false for the byte order, because gray
// entries have no channel order.
template <int kDestKind, int kSourceKind>
class CQXHAL_SIMDComp_PaletteGray : public CQXHAL_SIMDComp_FillPlanes {
 public:
  CQXHAL_SIMDComp_PaletteGray() : CQXHAL_SIMDComp_FillPlanes(kDestKind, kSourceKind, false) {}
  // Passing the gray palette and a null colour palette is what makes LoadPaletteRow take its gray
  // path.
  int LoadPaletteGrayRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                         uint8_t* dest_alpha, const uint8_t* src_alpha, const uint8_t* palette,
                         int src_left) override {
    return LoadPaletteRow(src, dest, clip, dest_alpha, src_alpha, palette, nullptr, src_left);
  }
};

// Same forwarding as the gray form, but with the 32-bit colour palette and the gray palette null.
template <typename Base, int kDestKind, int kSourceKind>
class CQXHAL_SIMDComp_PaletteRgb : public Base {
 public:
  CQXHAL_SIMDComp_PaletteRgb() : Base(kDestKind, kSourceKind, false) {}
  int LoadPaletteRgbRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                        const uint8_t* src_alpha, const uint32_t* palette, int src_left) override {
    return this->LoadPaletteRow(src, dest, clip, dest_alpha, src_alpha, nullptr, palette, src_left);
  }
};

// The byte-order variant passes true for the order and drops the destination and source alpha
// rows. Its rows therefore never carry alpha rows, even when the destination kind is ALPHA.
template <typename Base, int kDestKind, int kSourceKind>
class CQXHAL_SIMDComp_PaletteRgbOrder : public Base {
 public:
  CQXHAL_SIMDComp_PaletteRgbOrder() : Base(kDestKind, kSourceKind, true) {}
  int LoadPaletteRgbRowByteOrder(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                 const uint32_t* palette, int src_left) override {
    // The null dest_alpha means an ALPHA destination here relies on alpha in byte 3 of each
    // destination pixel.
    return this->LoadPaletteRow(src, dest, clip, nullptr, nullptr, nullptr, palette, src_left);
  }
};

// The class body is empty: each named compositor is only a distinct type over its template base
// and inherits all behaviour from it.
#define QXHAL_FILL_CLASS(name, ...) \
  class CQXHAL_SIMDComp_##name : public __VA_ARGS__ {};

// Bit masks (33-39) and byte masks (40-47).
QXHAL_FILL_CLASS(BitMask2Graya,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_GRAYA,
                                          QXHAL_FILL_BIT_MASK, false>)
QXHAL_FILL_CLASS(BitMask2Gray,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_GRAY,
                                          QXHAL_FILL_BIT_MASK, false>)
QXHAL_FILL_CLASS(BitMask2Mask,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_MASK,
                                          QXHAL_FILL_BIT_MASK, false>)
QXHAL_FILL_CLASS(BitMask2Argb,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_BitMask2Argb_Base, QXHAL_FILL_TO_ALPHA,
                                          QXHAL_FILL_BIT_MASK, false>)
QXHAL_FILL_CLASS(BitMask2Argb_RgbByteOrder,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_BitMask2Argb_Base, QXHAL_FILL_TO_ALPHA,
                                          QXHAL_FILL_BIT_MASK, true>)
QXHAL_FILL_CLASS(BitMask2Rgb,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_BitMask2Rgb_Base, QXHAL_FILL_TO_OPAQUE,
                                          QXHAL_FILL_BIT_MASK, false>)
QXHAL_FILL_CLASS(BitMask2Rgb_RgbByteOrder,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_BitMask2Rgb_Base, QXHAL_FILL_TO_OPAQUE,
                                          QXHAL_FILL_BIT_MASK, true>)
QXHAL_FILL_CLASS(ByteMask2Mask,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_MASK,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Graya,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_GRAYA,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Gray,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_GRAY,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Argb,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_ByteMask2Argb_Base, QXHAL_FILL_TO_ALPHA,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Rgba,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_ByteMask2Argb_Base, QXHAL_FILL_TO_ALPHA,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Argb_RgbByteOrder,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_ByteMask2Argb_Base, QXHAL_FILL_TO_ALPHA,
                                          QXHAL_FILL_BYTE_MASK, true>)
QXHAL_FILL_CLASS(ByteMask2Rgb,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_ByteMask2Rgb_Base, QXHAL_FILL_TO_OPAQUE,
                                          QXHAL_FILL_BYTE_MASK, false>)
QXHAL_FILL_CLASS(ByteMask2Rgb_RgbByteOrder,
                 CQXHAL_SIMDComp_MaskFill<CQXHAL_SIMDComp_ByteMask2Rgb_Base, QXHAL_FILL_TO_OPAQUE,
                                          QXHAL_FILL_BYTE_MASK, true>)

// Palettes (49-62).
QXHAL_FILL_CLASS(1bppPal2Graya,
                 CQXHAL_SIMDComp_PaletteGray<QXHAL_FILL_TO_GRAYA, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppPal2Gray,
                 CQXHAL_SIMDComp_PaletteGray<QXHAL_FILL_TO_GRAY, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppRgb2Argb_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base,
                                            QXHAL_FILL_TO_ALPHA, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppRgb2Argb_NoBlend_RgbByteOrder,
                 CQXHAL_SIMDComp_PaletteRgbOrder<CQXHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base,
                                                 QXHAL_FILL_TO_ALPHA, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppRgb2Rgba_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_1bppRgb2Argb_NoBlend_Base,
                                            QXHAL_FILL_TO_ALPHA, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppRgb2Rgb_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base,
                                            QXHAL_FILL_TO_OPAQUE, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(1bppRgb2Rgb_NoBlend_RgbByteOrder,
                 CQXHAL_SIMDComp_PaletteRgbOrder<CQXHAL_SIMDComp_1bppRgb2Rgb_NoBlend_Base,
                                                 QXHAL_FILL_TO_OPAQUE, QXHAL_FILL_PALETTE_1>)
QXHAL_FILL_CLASS(8bppPal2Graya,
                 CQXHAL_SIMDComp_PaletteGray<QXHAL_FILL_TO_GRAYA, QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppPal2Gray,
                 CQXHAL_SIMDComp_PaletteGray<QXHAL_FILL_TO_GRAY, QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppRgb2Argb_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base,
                                            QXHAL_FILL_TO_ALPHA, QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppRgb2Argb_NoBlend_RgbByteOrder,
                 CQXHAL_SIMDComp_PaletteRgbOrder<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_ALPHA,
                                                 QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppRgb2Rgba_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_8bppRgb2Argb_NoBlend_Base,
                                            QXHAL_FILL_TO_ALPHA, QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppRgb2Rgb_NoBlend,
                 CQXHAL_SIMDComp_PaletteRgb<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_OPAQUE,
                                            QXHAL_FILL_PALETTE_8>)
QXHAL_FILL_CLASS(8bppRgb2Rgb_NoBlend_RgbByteOrder,
                 CQXHAL_SIMDComp_PaletteRgbOrder<CQXHAL_SIMDComp_FillPlanes, QXHAL_FILL_TO_OPAQUE,
                                                 QXHAL_FILL_PALETTE_8>)

#undef QXHAL_FILL_CLASS

// One colour with an alpha over a span of a colour row (index 48).
class CQXHAL_SIMDComp_DIBitmapCompositeRect : public CQXHAL_SIMDComp_FillPlanes {
 public:
  // Fixed to an ALPHA destination and a RECT source. Per the row_kind_ field, a rectangle row may
  // still change the destination kind used for that row.
  CQXHAL_SIMDComp_DIBitmapCompositeRect()
      : CQXHAL_SIMDComp_FillPlanes(QXHAL_FILL_TO_ALPHA, QXHAL_FILL_RECT, false) {}
  // The unnamed int parameter is ignored. dest_has_alpha feeds the RowInput has_alpha flag that
  // rectangle rows use.
  int LoadRectRow(const uint8_t* color, uint8_t* dest, uint8_t* dest_alpha, int dest_has_alpha, int,
                  int alpha) override;
};

#endif  // SIMD_FILL_COMPOSITORS_H_
