#ifndef GRAPHICS_SCANLINE_COMPOSITOR_H_
#define GRAPHICS_SCANLINE_COMPOSITOR_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"
#include "graphics/row_compositors.h"

// The clip as compositing uses it: the box always restricts; a mask-kind region also gives an
// 8-bit coverage mask whose pixel (0, 0) lies at the box's top-left corner.
struct CQX_ClipRegion {
  enum Kind : int { kRect = 0, kMask = 1 };
  int kind = kRect;
  QX_IntRect box;
  CQX_CountedBitmapRef mask;
};

// Factory index of the vectorised compositor a call would take, and the source bytes per pixel
// to hand it; an index of 0 or less means none.
struct QX_VectorChoice {
  int index = -1;
  int src_Bpp = 0;
};

QX_VectorChoice QX_ChooseVectorCompositor(int case_code, int dest_format, int src_format,
                                          bool src_alpha_bitmap, bool dest_alpha_bitmap,
                                          int src_Bpp);

// Vectorised compositors come from the SIMD library. Families it does not have yet give null,
// and a null compositor sends every row to the plain members.
class CQXHAL_SIMDContext;
CQXHAL_SIMDContext* QX_NewVectorCompositor(const QX_VectorChoice& choice, int blend, int width,
                                           int dest_Bpp, void* icc_transform);
// Releases and deletes a compositor of QX_NewVectorCompositor; null is allowed.
void QX_DeleteVectorCompositor(CQXHAL_SIMDContext* compositor);

// The maker behind QX_NewVectorCompositor, replaceable so that tests can count or refuse the
// vectorised path; null restores the library's factory. Returns the maker it replaces.
typedef CQXHAL_SIMDContext* (*QX_VectorCompositorMaker)(int index, int blend, int width,
                                                        int src_Bpp, int dest_Bpp,
                                                        void* icc_transform);
QX_VectorCompositorMaker QX_SetVectorCompositorMaker(QX_VectorCompositorMaker maker);

// Picks the row member for one compositing call and runs it row by row.
class CQX_RowCompositor {
 public:
  CQX_RowCompositor() = default;
  ~CQX_RowCompositor();
  CQX_RowCompositor(const CQX_RowCompositor&) = delete;
  CQX_RowCompositor& operator=(const CQX_RowCompositor&) = delete;

  bool Init(int dest_format, int src_format, int width, const uint32_t* src_palette,
            uint32_t mask_color, int blend, bool clip, bool rgb_byte_order, int color_flags,
            void* icc_transform);

  // With a vectorised compositor of this call, rows it serves go through it; a row it fails
  // is composited by the member instead. False when the conversion row could not be had: the
  // destination row is left as it was.
  bool CompositeRgbBitmapLine(uint8_t* dest, const uint8_t* src, int width, const uint8_t* clip,
                              const uint8_t* src_alpha, uint8_t* dest_alpha,
                              CQXHAL_SIMDContext* vector = nullptr);
  bool CompositeCmykBitmapLine(uint8_t* dest, const uint8_t* src, int width, const uint8_t* clip,
                               const uint8_t* src_alpha, uint8_t* dest_alpha);
  void CompositePalBitmapLine(uint8_t* dest, const uint8_t* src, int src_left, int width,
                              const uint8_t* clip, const uint8_t* src_alpha, uint8_t* dest_alpha);
  void CompositeByteMaskLine(uint8_t* dest, const uint8_t* src, int width, const uint8_t* clip,
                             uint8_t* dest_alpha);
  void CompositeBitMaskLine(uint8_t* dest, const uint8_t* src, int src_left, int width,
                            const uint8_t* clip, uint8_t* dest_alpha);

  int GetCaseCode() const { return case_code_; }
  bool IsRgbByteOrder() const { return rgb_byte_order_; }

 private:
  bool InitSourceMask(int dest_format, int color_flags, uint32_t color);
  bool InitSourcePalette(int src_format, int dest_format, const uint32_t* src_palette);
  bool EnsureCache(int width);
  // The member of the case table chosen for this pair of formats, through the cache row.
  bool CompositeCase(QX_RowArgs& a);
  bool VectorRgbLine(CQXHAL_SIMDContext* vector, uint8_t* dest, const uint8_t* src,
                     const uint8_t* clip, const uint8_t* src_alpha, uint8_t* dest_alpha);
  QX_RowArgs BaseArgs(uint8_t* dest, const uint8_t* src, int width, const uint8_t* clip) const;
  // Rows translated through the colour profile: their own scratch row of width x 5 + 8 bytes
  // (pixels, then an alpha row).
  bool EnsureIccRow(int width);
  // False when the rows it needs cannot grow.
  bool TranslatedRgbLine(QX_RowArgs& a);
  bool TranslatedCmykLine(QX_RowArgs& a);
  // Gray through the profile, spread into blue, green, red pixels that the gray members read.
  bool TranslateToGrayPixels(QX_RowArgs& a, bool cmyk_source);
  void TranslatePixel(const uint8_t* in, uint8_t* out) const;

  int case_code_ = 0;
  int src_format_ = 0;
  int dest_format_ = 0;
  // Gray bytes for 8-bit destinations, else four bytes per entry in the destination's channel
  // order (blue, green, red, alpha or C, M, Y, K).
  uint8_t* palette_table_ = nullptr;
  int mask_alpha_ = 0;
  int mask_red_ = 0;  // cyan for CMYK destinations, the gray for 8-bit ones
  int mask_green_ = 0;
  int mask_blue_ = 0;
  int mask_black_ = 0;
  int blend_mode_ = 0;
  void* icc_transform_ = nullptr;
  uint8_t* cache_row_ = nullptr;
  int cache_size_ = 0;
  uint8_t* icc_row_ = nullptr;
  int icc_row_size_ = 0;
  bool rgb_byte_order_ = false;
};

#endif  // GRAPHICS_SCANLINE_COMPOSITOR_H_
