/*
 * Composites one scanline of a source bitmap onto a destination row, choosing a row member from
 * the source and destination formats, blend mode, clip and colour transform. Init must run first:
 * it stores the formats, prepares a mask colour or palette table, and folds the choice into
 * case_code_, whose bits are 1 source without alpha, 2 destination without alpha, 4 blend 0, 8
 * clip, 16 CMYK source, 32 CMYK destination, 64 transform. Each line call then builds a QX_RowArgs
 * through BaseArgs and passes it to a case-table, palette or mask member, or first to a vectorised
 * compositor when one is given. Rows with a transform are translated into icc_row_ and drawn with
 * the untranslated members. The scratch rows only grow between calls and are freed by the
 * destructor.
 */
#include "graphics/scanline_compositor.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codec/codec_interfaces.h"
#include "graphics/device_color.h"
#include "graphics/dib_convert.h"
#include "graphics/graphics_module.h"
#include "simd/compositor_factory.h"
#include "simd/icc_translate.h"

namespace {

// The low byte of a format is its bits per pixel, so dividing by 8 gives bytes per pixel
// elsewhere; the flag bits are tested in the byte above it.
int FormatBpp(int format) { return format & 0xFF; }
bool FormatHasAlpha(int format) { return ((format >> 8) & QX_DIBFLAG_ALPHA) != 0; }
bool FormatIsCmyk(int format) { return ((format >> 8) & QX_DIBFLAG_CMYK) != 0; }
bool FormatIsMask(int format) { return ((format >> 8) & QX_DIBFLAG_MASK) != 0; }

// Members by case code for RGB and CMYK sources of more than 8 bits per pixel; codes without an
// entry draw nothing (the transform families wait for the colour-profile module).
struct CaseTable {
  // Indexed by case_code_ & 127 and zero-initialised, so any code without an entry is null and
  // CompositeCase draws nothing for it. Example: an RGB source without alpha onto ARGB, blend 0,
  // no clip gives 1 + 4 = 5, Rgb2Argb_NoBlend_NoClip.
  QX_RowCompositeFunc entries[128] = {};
  CaseTable() {
    // With alpha in both source and destination, one member serves every blend and clip
    // combination, since both arrive in the row arguments.
    for (int code : {0, 4, 8, 12}) entries[code] = QX_CompositeRow_Argb2Argb;
    entries[1] = QX_CompositeRow_Rgb2Argb_Blend_NoClip;
    // Source alpha onto a destination without alpha: the clip bit (8) does not change the member,
    // only the blend bit does.
    entries[2] = entries[10] = QX_CompositeRow_Argb2Rgb_Blend;
    entries[3] = QX_CompositeRow_Rgb2Rgb_Blend_NoClip;
    entries[5] = QX_CompositeRow_Rgb2Argb_NoBlend_NoClip;
    entries[6] = entries[14] = QX_CompositeRow_Argb2Rgb_NoBlend;
    entries[7] = QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip;
    entries[9] = QX_CompositeRow_Rgb2Argb_Blend_Clip;
    entries[11] = QX_CompositeRow_Rgb2Rgb_Blend_Clip;
    entries[13] = QX_CompositeRow_Rgb2Argb_NoBlend_Clip;
    entries[15] = QX_CompositeRow_Rgb2Rgb_NoBlend_Clip;

    // Codes 16-31 are CMYK sources onto RGB destinations. Codes 32-47, RGB onto CMYK, have no
    // entries; Init rejects them without a transform, and TranslatedRgbLine draws them through
    // entries 48-63 after translating into CMYK.
    for (int code : {16, 20, 24, 28}) entries[code] = QX_CompositeRow_Cmyka2Argb;
    entries[17] = entries[25] = QX_CompositeRow_Cmyk2Argb_Blend;
    entries[21] = entries[29] = QX_CompositeRow_Cmyk2Argb_NoBlend;
    entries[18] = entries[26] = QX_CompositeRow_Cmyka2Rgb_Blend;
    entries[22] = entries[30] = QX_CompositeRow_Cmyka2Rgb_NoBlend;
    entries[19] = entries[27] = QX_CompositeRow_Cmyk2Rgb_Blend;
    entries[23] = entries[31] = QX_CompositeRow_Cmyk2Rgb_NoBlend;

    // Codes 48-63 are CMYK sources onto CMYK destinations; translated rows of any source reach
    // them as 48 plus the low four bits.
    for (int code : {48, 52, 56, 60}) entries[code] = QX_CompositeRow_Cmyka2Cmyka;
    entries[49] = QX_CompositeRow_Cmyk2Cmyka_Blend_NoClip;
    entries[57] = QX_CompositeRow_Cmyk2Cmyka_Blend_Clip;
    entries[53] = QX_CompositeRow_Cmyk2Cmyka_NoBlend_NoClip;
    entries[61] = QX_CompositeRow_Cmyk2Cmyka_NoBlend_Clip;
    entries[50] = entries[58] = QX_CompositeRow_Cmyka2Cmyk_Blend;
    entries[54] = entries[62] = QX_CompositeRow_Cmyka2Cmyk_NoBlend;
    entries[51] = QX_CompositeRow_Cmyk2Cmyk_Blend_NoClip;
    entries[59] = QX_CompositeRow_Cmyk2Cmyk_Blend_Clip;
    entries[55] = QX_CompositeRow_Cmyk2Cmyk_NoBlend_NoClip;
    entries[63] = QX_CompositeRow_Cmyk2Cmyk_NoBlend_Clip;
  }
};

// Built once on first use; the language guarantees this local static is initialised only once even
// under concurrent calls.
const CaseTable& Cases() {
  static const CaseTable table;
  return table;
}

// Used instead of the case table when rgb_byte_order_ is set, indexed by case codes below 16; each
// slot has the same meaning as the case table's first 16 entries.
const QX_RowCompositeFunc kByteOrderTable[16] = {
    QX_CompositeRow_Argb2Argb_RgbByteOrder,
    QX_CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder,
    QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder,
    QX_CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder,
    QX_CompositeRow_Argb2Argb_RgbByteOrder,
    QX_CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder,
    QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder,
    QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder,
    QX_CompositeRow_Argb2Argb_RgbByteOrder,
    QX_CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder,
    QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder,
    QX_CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder,
    QX_CompositeRow_Argb2Argb_RgbByteOrder,
    QX_CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder,
    QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder,
    QX_CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder,
};

// Members by palette case code (8 one-bit source, 4 CMYK destination, 2 destination alpha,
// 1 Argb destination).
QX_RowCompositeFunc PaletteMember(int code) {
  // Codes without a member return null, and CompositePalBitmapLine then draws nothing. Gray
  // destinations never get here.
  switch (code) {
    case 0: return QX_CompositeRow_8bppPal2Rgb;
    case 2: return QX_CompositeRow_8bppPal2Rgba;
    case 3: return QX_CompositeRow_8bppPal2Argb;
    case 4: return QX_CompositeRow_8bppPal2Cmyk;
    case 6: return QX_CompositeRow_8bppPal2Cmyka;
    case 8: return QX_CompositeRow_1bppPal2Rgb;
    case 10: return QX_CompositeRow_1bppPal2Rgba;
    case 11: return QX_CompositeRow_1bppPal2Argb;
    case 12: return QX_CompositeRow_1bppPal2Cmyk;
    case 14: return QX_CompositeRow_1bppPal2Cmyka;
    default: return nullptr;
  }
}

// Applying this twice restores the row: 200 becomes 55 and back to 200.
void Complement(uint8_t* row, int width) {
  for (int i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
}

// 8-bit CMYK destinations hold ink: the gray members draw on the complemented row.
void CompositeGrayRow(const QX_RowArgs& a, bool cmyk_dest, QX_RowCompositeFunc member) {
  // In ink 255 is full ink, so complementing turns it into gray brightness for the members, and
  // the second pass turns the result back into ink. Paper with no ink (0) is drawn on as white
  // (255).
  if (cmyk_dest) Complement(a.dest, a.width);
  member(a);
  if (cmyk_dest) Complement(a.dest, a.width);
}

// The gray member for an RGB or ARGB source by where alpha is kept.
QX_RowCompositeFunc RgbToGrayMember(bool src_alpha, bool dest_alpha) {
  if (src_alpha) return dest_alpha ? QX_CompositeRow_Argb2Graya : QX_CompositeRow_Argb2Gray;
  return dest_alpha ? QX_CompositeRow_Rgb2Graya : QX_CompositeRow_Rgb2Gray;
}

// Argb2Argb, Argb2Rgb blending and Argb2Rgb without blend, each through the ICC transform.
bool VectorTranslates(const QX_VectorChoice& choice) {
  // Indices 15-17 come only from kIndex64, so only translated codes can pick them.
  return choice.index >= 15 && choice.index <= 17;
}

// Gray of an ink colour: converted to RGB bytes first, then through the same gray formula used for
// RGB colours.
int GrayOfCmyk(int c, int m, int y, int k) {
  uint8_t r, g, b;
  QX_CmykToRgbBytes(static_cast<uint8_t>(c), static_cast<uint8_t>(m), static_cast<uint8_t>(y),
                    static_cast<uint8_t>(k), &r, &g, &b);
  return QX_GrayOfRgb(r, g, b);
}

}  // namespace

// Maps a row case code to the index of a vectorised compositor; an index of 0 or less means none
// exists and QX_NewVectorCompositor returns null. Codes outside 0-15 and 64-79 return the choice
// unchanged apart from src_Bpp.
QX_VectorChoice QX_ChooseVectorCompositor(int case_code, int dest_format, int src_format,
                                          bool src_alpha_bitmap, bool dest_alpha_bitmap,
                                          int src_Bpp) {
  // kIndex0 serves untranslated codes and kIndex64 translated ones (code minus 64). The -1 slots
  // are codes 5 and 7, Rgb2Argb and Rgb2Rgb without blend or clip, which have no vectorised
  // compositor.
  static const int kIndex0[16] = {1, 6, 11, 12, 1, -1, 9, -1, 1, 7, 11, 13, 1, 10, 9, 14};
  static const int kIndex64[16] = {15, 6, 16, 12, 15, -1, 17, -1, 15, 7, 16, 13, 15, 10, 17, 14};
  QX_VectorChoice choice;
  choice.src_Bpp = src_Bpp;
  // Byte-mask destinations ignore the case code: index 3 reads an Argb source, 4 a separate alpha
  // row, 5 only the clip, matching the branches in VectorRgbLine.
  if (dest_format == QX_DIB_ByteMask) {
    if (FormatHasAlpha(src_format)) choice.index = src_format == QX_DIB_Argb ? 3 : 4;
    else choice.index = 5;
    return choice;
  }
  // 8-bit destinations also ignore the case code: 27-30 by whether source and destination carry
  // alpha.
  if (FormatBpp(dest_format) == 8) {
    const bool src_alpha = FormatHasAlpha(src_format), dest_alpha = FormatHasAlpha(dest_format);
    choice.index = src_alpha ? (dest_alpha ? 27 : 28) : (dest_alpha ? 29 : 30);
    return choice;
  }
  if (case_code >= 0 && case_code < 16) {
    choice.index = kIndex0[case_code];
  } else if (case_code >= 64 && case_code < 80) {
    choice.index = kIndex64[case_code - 64];
  } else {
    return choice;
  }
  // The translating Argb2Argb (15) stays only when the source alpha sits in the pixel and the
  // destination has an alpha row; otherwise it falls back to 1, and a separate source alpha onto a
  // destination without one forces 4 source bytes.
  if (choice.index == 15 && (src_alpha_bitmap || !dest_alpha_bitmap)) {
    if (src_alpha_bitmap && !dest_alpha_bitmap) choice.src_Bpp = 4;
    choice.index = 1;
  }
  // With a separate source alpha row, the translating Argb2Rgb compositors fall back to the
  // untranslated 11 and 9, the same indices kIndex0 gives codes 2 and 6.
  if (src_alpha_bitmap && choice.index == 16) choice.index = 11;
  if (src_alpha_bitmap && choice.index == 17) choice.index = 9;
  // Translated rows of sources without alpha are 3 bytes per pixel. Example: code 65 maps to index
  // 6, so src_Bpp becomes 3; code 64 is outside this range and keeps its size.
  if (case_code >= 65 && case_code < 80) {
    switch (choice.index) {
      case 6:
      case 7:
      case 10:
      case 12:
      case 13:
      case 14: choice.src_Bpp = 3; break;
      default: break;
    }
  }
  return choice;
}

namespace {
// Atomic so the maker can be swapped while other threads create compositors; it starts as the
// default maker.
std::atomic<QX_VectorCompositorMaker> g_vector_maker{QXHAL_CreateCompositor};
}  // namespace

// Returns the maker it replaces; passing null restores the default.
QX_VectorCompositorMaker QX_SetVectorCompositorMaker(QX_VectorCompositorMaker maker) {
  return g_vector_maker.exchange(maker ? maker : QXHAL_CreateCompositor);
}

// The compositors that translate colours do it through the ICC module of the graphics module's
// codec manager, as the members do; the CMYK gray ones through the same built-in conversion.
namespace {
// If the graphics module, its codec manager or the ICC module is missing, nothing is translated
// and dest is left as it was.
void TranslateWithCodecModule(void* transform, uint8_t* dest, const uint8_t* src, int pixels) {
  CQX_GraphicsModule* graphics = CQX_GraphicsModule::Get();
  CCodec_ModuleManager* codecs = graphics ? graphics->GetCodecModule() : nullptr;
  ICodec_IccModule* icc = codecs ? codecs->GetIccModule() : nullptr;
  if (icc) icc->TranslateScanline(static_cast<CCodec_IccTransform*>(transform), dest, src, pixels);
}
}  // namespace

CQXHAL_SIMDContext* QX_NewVectorCompositor(const QX_VectorChoice& choice, int blend, int width,
                                           int dest_Bpp, void* icc_transform) {
  // No vectorised compositor for this choice: the caller draws with the members instead.
  if (choice.index <= 0) return nullptr;
  // Runs once, on the first request with a usable index, so the translator and CMYK converter are
  // registered with the vectorised layer before the first compositor is made.
  static const bool services_registered = [] {
    QXHAL_SetIccTranslator(TranslateWithCodecModule);
    QXHAL_SetCmykConverter(QX_CmykToRgbBytes);
    return true;
  }();
  (void)services_registered;
  return g_vector_maker.load()(choice.index, blend, width, choice.src_Bpp, dest_Bpp, icc_transform);
}

// Pairs with QX_NewVectorCompositor: Release runs before the object is deleted; null is ignored.
void QX_DeleteVectorCompositor(CQXHAL_SIMDContext* compositor) {
  if (!compositor) return;
  compositor->Release();
  delete compositor;
}

CQX_RowCompositor::~CQX_RowCompositor() {
  QX_Free(palette_table_, 0);
  QX_Free(cache_row_, 0);
  QX_Free(icc_row_, 0);
}

// width is not used. Returns false for 1-bit destinations, for non-CMYK sources onto CMYK
// destinations without a transform, when the palette table cannot be allocated, and when
// InitSourceMask cannot express the colour. icc_transform_ is set before the mask and palette
// setup because both translate through it.
bool CQX_RowCompositor::Init(int dest_format, int src_format, int width,
                             const uint32_t* src_palette, uint32_t mask_color, int blend, bool clip,
                             bool rgb_byte_order, int color_flags, void* icc_transform) {
  (void)width;
  src_format_ = src_format;
  dest_format_ = dest_format;
  blend_mode_ = blend;
  // Byte order is defined for 24- and 32-bit RGB destinations only; elsewhere it is ignored.
  rgb_byte_order_ = rgb_byte_order && (dest_format == QX_DIB_Rgb || dest_format == QX_DIB_Rgb32 ||
                                       dest_format == QX_DIB_Argb);
  if (FormatBpp(dest_format) == 1) return false;
  // Without the codec library's colour management the transform is dropped.
  icc_transform_ = QX_ReachableIccTransform(icc_transform);
  // Mask sources take all their setup from the mask colour and get no case code here.
  if (FormatIsMask(src_format)) return InitSourceMask(dest_format, color_flags, mask_color);
  // Without a transform there is no conversion from RGB or gray into ink, so such pairs are
  // refused.
  if (!icc_transform_ && !FormatIsCmyk(src_format) && FormatIsCmyk(dest_format)) return false;
  if (FormatBpp(src_format) > 8) {
    // Example: an Argb source onto an RGB destination without alpha, blend 1, clip and a transform
    // gives 2 + 8 + 64 = 74. The table has no entry 74, so the row goes through TranslatedRgbLine,
    // which uses 74 & 15 = 10, Argb2Rgb_Blend.
    case_code_ = (FormatHasAlpha(src_format) ? 0 : 1) + (FormatHasAlpha(dest_format) ? 0 : 2) +
                 (blend == 0 ? 4 : 0) + (clip ? 8 : 0) + (FormatIsCmyk(src_format) ? 16 : 0) +
                 (FormatIsCmyk(dest_format) ? 32 : 0) + (icc_transform_ ? 64 : 0);
    return true;
  }
  // Palette sources onto a byte mask need no table: CompositePalBitmapLine calls the mask members
  // directly.
  if (dest_format == QX_DIB_ByteMask) return true;
  if (!InitSourcePalette(src_format, dest_format, src_palette)) return false;
  // Gray destinations get a code too, but CompositePalBitmapLine reads only its 8 bit there.
  case_code_ = (FormatBpp(src_format) == 1 ? 8 : 0) + (FormatIsCmyk(dest_format) ? 4 : 0) +
               (FormatHasAlpha(dest_format) ? 2 : 0) + (dest_format == QX_DIB_Argb ? 1 : 0);
  return true;
}

bool CQX_RowCompositor::InitSourceMask(int dest_format, int color_flags, uint32_t color) {
  // A nonzero second byte of color_flags marks a CMYK colour whose alpha is the low byte;
  // otherwise the colour is ARGB and QX_ArgbDecode yields alpha and three components.
  const bool cmyk_color = ((color_flags >> 8) & 0xFF) != 0;
  // c3 starts at 0 so RGB colours carry no black.
  int c0, c1, c2, c3 = 0;
  if (cmyk_color) {
    mask_alpha_ = color_flags & 0xFF;
    c0 = static_cast<int>(color >> 24);
    c1 = static_cast<int>((color >> 16) & 0xFF);
    c2 = static_cast<int>((color >> 8) & 0xFF);
    c3 = static_cast<int>(color & 0xFF);
  } else {
    QX_ArgbDecode(color, mask_alpha_, c0, c1, c2);
  }
  mask_red_ = c0;
  mask_green_ = c1;
  mask_blue_ = c2;
  mask_black_ = c3;
  // Byte-mask destinations keep the colour as given, with no conversion.
  if (dest_format == QX_DIB_ByteMask) return true;
  if (icc_transform_) {
    // CMYK colours go in ink order, RGB ones in memory order (blue, green, red).
    const uint8_t in[4] = {static_cast<uint8_t>(cmyk_color ? c0 : c2), static_cast<uint8_t>(c1),
                           static_cast<uint8_t>(cmyk_color ? c2 : c0), static_cast<uint8_t>(c3)};
    uint8_t out[4] = {};
    TranslatePixel(in, out);
    // mask_red_ doubles as the gray value (BaseArgs passes it as mask_gray); it is complemented
    // for 8-bit CMYK destinations, which hold ink.
    if (FormatBpp(dest_format) == 8) {
      mask_red_ = FormatIsCmyk(dest_format) ? 255 - out[0] : out[0];
    } else if (FormatIsCmyk(dest_format)) {
      mask_red_ = out[0];
      mask_green_ = out[1];
      mask_blue_ = out[2];
      mask_black_ = out[3];
    } else {
      // Translated RGB output is in memory order: blue, green, red.
      mask_blue_ = out[0];
      mask_green_ = out[1];
      mask_red_ = out[2];
    }
    return true;
  }
  // Example: a gray of 255 is stored as 0 for an 8-bit CMYK destination, no ink.
  if (FormatBpp(dest_format) == 8) {
    const int gray = cmyk_color ? GrayOfCmyk(c0, c1, c2, c3) : QX_GrayOfRgb(c0, c1, c2);
    mask_red_ = FormatIsCmyk(dest_format) ? 255 - gray : gray;
    return true;
  }
  // Without a transform only a CMYK colour can go onto a CMYK destination; an RGB one returns
  // false and Init fails.
  if (FormatIsCmyk(dest_format)) return cmyk_color;
  if (cmyk_color) {
    uint8_t r, g, b;
    QX_CmykToRgbBytes(static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                      static_cast<uint8_t>(c3), &r, &g, &b);
    mask_red_ = r;
    mask_green_ = g;
    mask_blue_ = b;
  }
  return true;
}

bool CQX_RowCompositor::InitSourcePalette(int src_format, int dest_format,
                                          const uint32_t* src_palette) {
  // Two entries for 1-bit sources and 256 otherwise, one byte each for gray destinations and four
  // otherwise: an 8-bit palette onto a 32-bit destination takes 1024 bytes.
  const int count = FormatBpp(src_format) == 1 ? 2 : 256;
  const bool src_cmyk = FormatIsCmyk(src_format), dest_cmyk = FormatIsCmyk(dest_format);
  const bool gray_dest = FormatBpp(dest_format) == 8;
  // The old table is freed first so Init can be called again on the same compositor.
  QX_Free(palette_table_, 0);
  palette_table_ =
      static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(count), gray_dest ? 1 : 4, 1));
  if (!palette_table_) return false;
  // With a transform each entry is translated as a single pixel.
  if (icc_transform_) {
    for (int i = 0; i < count; ++i) {
      uint8_t in[4] = {};
      if (src_palette) {
        const uint32_t e = src_palette[i];
        // CMYK entries go in ink order, RGB ones in memory order (blue, green, red).
        in[0] = static_cast<uint8_t>(src_cmyk ? e >> 24 : e);
        in[1] = static_cast<uint8_t>(src_cmyk ? e >> 16 : e >> 8);
        in[2] = static_cast<uint8_t>(src_cmyk ? e >> 8 : e >> 16);
        in[3] = static_cast<uint8_t>(src_cmyk ? e : e >> 24);
      } else {
        // Without a palette the translated input is a gray ramp in the first byte: 0 and 255 for
        // 1-bit sources, the index itself for 8-bit ones.
        in[0] = static_cast<uint8_t>(count == 2 ? (i ? 255 : 0) : i);
      }
      uint8_t out[4] = {};
      TranslatePixel(in, out);
      if (gray_dest) {
        palette_table_[i] = out[0];
        continue;
      }
      uint8_t* entry = palette_table_ + 4 * i;
      std::memcpy(entry, out, 4);
      // RGB destinations get an opaque fourth byte; CMYK destinations keep all four translated ink
      // bytes.
      if (!dest_cmyk) entry[3] = 255;
    }
    return true;
  }
  for (int i = 0; i < count; ++i) {
    uint32_t entry;
    if (src_palette) {
      entry = src_palette[i];
    } else if (gray_dest) {
      // Without a palette, gray destinations take the ramp directly: index 1 of a 1-bit source is
      // 255.
      palette_table_[i] = static_cast<uint8_t>(count == 2 ? i * 255 : i);
      continue;
    } else if (count == 2) {
      // Default 1-bit entries: for CMYK, index 0 is full black ink in the low byte and index 1 no
      // ink; for RGB, opaque black and opaque white.
      entry = src_cmyk ? (i ? 0u : 0xFFu) : (i ? 0xFFFFFFFFu : 0xFF000000u);
    } else {
      // Default 8-bit entries: CMYK puts 255 - i in the low byte; RGB repeats i in the three low
      // bytes, so i = 128 gives 0x808080.
      entry = src_cmyk ? static_cast<uint32_t>(255 - i) : static_cast<uint32_t>(i) * 0x010101u;
    }
    // Entries read from the high byte down: for CMYK, cyan, magenta, yellow, black; for RGB,
    // alpha, red, green, blue.
    const int e3 = static_cast<int>(entry >> 24), e2 = static_cast<int>((entry >> 16) & 0xFF),
              e1 = static_cast<int>((entry >> 8) & 0xFF), e0 = static_cast<int>(entry & 0xFF);
    if (gray_dest) {
      palette_table_[i] =
          static_cast<uint8_t>(src_cmyk ? GrayOfCmyk(e3, e2, e1, e0) : QX_GrayOfRgb(e2, e1, e0));
      continue;
    }
    uint8_t* out = palette_table_ + 4 * i;
    // CMYK onto CMYK stores the inks in byte order cyan, magenta, yellow, black.
    if (src_cmyk && dest_cmyk) {
      out[0] = static_cast<uint8_t>(e3);
      out[1] = static_cast<uint8_t>(e2);
      out[2] = static_cast<uint8_t>(e1);
      out[3] = static_cast<uint8_t>(e0);
    } else if (src_cmyk) {
      // Converted colours are written blue first, the destination's memory order, with an opaque
      // fourth byte.
      QX_CmykToRgbBytes(static_cast<uint8_t>(e3), static_cast<uint8_t>(e2),
                        static_cast<uint8_t>(e1), static_cast<uint8_t>(e0), &out[2], &out[1],
                        &out[0]);
      out[3] = 255;
    } else {
      // RGB entries are stored blue, green, red, then the entry's high byte.
      out[0] = static_cast<uint8_t>(e0);
      out[1] = static_cast<uint8_t>(e1);
      out[2] = static_cast<uint8_t>(e2);
      out[3] = static_cast<uint8_t>(e3);
    }
  }
  return true;
}

// Grows a scratch row to hold `bytes_per_pixel` bytes for each of `width` pixels plus `extra`;
// false (the row kept) when the size does not fit or memory runs out.
static bool GrowScratchRow(uint8_t** row, int* size, int width, int bytes_per_pixel, int extra) {
  // Guards the size against int overflow before multiplying; negative widths are refused. Example:
  // width 1000, 4 bytes, extra 4 needs 4004 bytes.
  if (width < 0 || width > (INT32_MAX - extra) / bytes_per_pixel) return false;
  const int need = width * bytes_per_pixel + extra;
  // Rows only grow; a smaller request reuses the existing buffer.
  if (*size >= need) return true;
  uint8_t* grown = static_cast<uint8_t*>(QX_Reallocate(*row, static_cast<QX_SIZE>(need), 1));
  if (!grown) return false;
  *row = grown;
  *size = need;
  return true;
}

bool CQX_RowCompositor::EnsureCache(int width) {
  // Conversions write at most four bytes per pixel, whatever the destination.
  return GrowScratchRow(&cache_row_, &cache_size_, width, 4, 4);
}

// Shared setup for every line call. Bytes per pixel come from bits per pixel divided by 8, so
// 1-bit sources get 0. The mask colour is laid out in ink order for CMYK destinations and blue,
// green, red otherwise.
QX_RowArgs CQX_RowCompositor::BaseArgs(uint8_t* dest, const uint8_t* src, int width,
                                       const uint8_t* clip) const {
  QX_RowArgs a;
  a.dest = dest;
  a.src = src;
  a.width = width;
  a.blend = blend_mode_;
  a.clip = clip;
  a.dest_Bpp = FormatBpp(dest_format_) / 8;
  a.src_Bpp = FormatBpp(src_format_) / 8;
  a.palette = palette_table_;
  a.mask_alpha = mask_alpha_;
  a.mask_gray = mask_red_;
  if (FormatIsCmyk(dest_format_)) {
    a.mask_color[0] = static_cast<uint8_t>(mask_red_);
    a.mask_color[1] = static_cast<uint8_t>(mask_green_);
    a.mask_color[2] = static_cast<uint8_t>(mask_blue_);
    a.mask_color[3] = static_cast<uint8_t>(mask_black_);
  } else {
    a.mask_color[0] = static_cast<uint8_t>(mask_blue_);
    a.mask_color[1] = static_cast<uint8_t>(mask_green_);
    a.mask_color[2] = static_cast<uint8_t>(mask_red_);
  }
  return a;
}

// Returns false when the case has no vectorised path or the vectorised call fails; the caller then
// draws with the members. Each branch matches an index chosen by QX_ChooseVectorCompositor.
bool CQX_RowCompositor::VectorRgbLine(CQXHAL_SIMDContext* v, uint8_t* dest, const uint8_t* src,
                                      const uint8_t* clip, const uint8_t* src_alpha,
                                      uint8_t* dest_alpha) {
  if (dest_format_ == QX_DIB_ByteMask) {
    // Argb sources carry their alpha, so the source row itself is read; other alpha formats need
    // the separate alpha row and fail without it.
    if (src_format_ == QX_DIB_Argb) return QXHAL_CompositeRow(v, src, dest, clip) != 0;
    if (FormatHasAlpha(src_format_))
      return src_alpha && QXHAL_CompositeRow(v, src_alpha, dest, clip) != 0;
    return QXHAL_CompositeClipOnlyRow(v, dest, clip) != 0;
  }
  if (FormatBpp(dest_format_) == 8) {
    const bool sa = FormatHasAlpha(src_format_), da = FormatHasAlpha(dest_format_);
    if (sa && da) return QXHAL_CompositeRowAlphas(v, src, dest, clip, dest_alpha, src_alpha) != 0;
    if (sa) return QXHAL_CompositeRowSrcAlphaOnly(v, src, dest, clip, src_alpha) != 0;
    if (da) return QXHAL_CompositeRowDestAlphaOnly(v, src, dest, clip, dest_alpha) != 0;
    return QXHAL_CompositeRow(v, src, dest, clip) != 0;
  }
  // Translated rows (codes 64-79) come here only for the compositors that translate them.
  switch (case_code_ & ~64) {
    case 0:
    case 4:
    case 8:
    case 12: return QXHAL_CompositeRowAlphas(v, src, dest, clip, dest_alpha, src_alpha) != 0;
    case 1: return QXHAL_CompositeRowDestAlphaNoClip(v, src, dest, dest_alpha) != 0;
    case 2:
    case 6:
    case 10:
    case 14:
      // The translating ones read the alpha of the 4-byte source through their alpha load.
      if (case_code_ & 64) return QXHAL_CompositeRowSrcAlphaOnly(v, src, dest, clip, nullptr) != 0;
      return QXHAL_CompositeRowSrcAlpha(v, src, dest, clip, src_alpha) != 0;
    case 3: return QXHAL_CompositeRowNoClip(v, src, dest) != 0;
    // This compositor takes the clip after the alpha row.
    case 9: return QXHAL_CompositeRowDestAlphaClipLast(v, src, dest, dest_alpha, clip) != 0;
    case 11:
    case 15: return QXHAL_CompositeRow(v, src, dest, clip) != 0;
    case 13: return QXHAL_CompositeRowDestAlpha(v, src, dest, clip, dest_alpha) != 0;
    // Codes 5 and 7 and every CMYK code end here.
    default: return false;
  }
}

// Paths are tried in order: byte-order members, translated rows, the vectorised compositor, then
// the members.
bool CQX_RowCompositor::CompositeRgbBitmapLine(uint8_t* dest, const uint8_t* src, int width,
                                               const uint8_t* clip, const uint8_t* src_alpha,
                                               uint8_t* dest_alpha, CQXHAL_SIMDContext* vector) {
  QX_RowArgs a = BaseArgs(dest, src, width, clip);
  a.src_alpha = src_alpha;
  if (rgb_byte_order_) {
    // Codes of 16 and above draw nothing with byte order set, yet the call still reports success.
    if (case_code_ < 16) kByteOrderTable[case_code_](a);
    return true;
  }
  a.dest_alpha = dest_alpha;
  if (icc_transform_ && dest_format_ != QX_DIB_ByteMask) {
    // Only the vectorised compositors that translate the source themselves take the row as it
    // is; every other translated row goes to the members.
    if (vector && FormatBpp(dest_format_) > 8 &&
        VectorTranslates(QX_ChooseVectorCompositor(case_code_, dest_format_, src_format_,
                                                   src_alpha != nullptr, dest_alpha != nullptr,
                                                   FormatBpp(src_format_) / 8)) &&
        VectorRgbLine(vector, dest, src, clip, src_alpha, dest_alpha)) {
      return true;
    }
    // Returns false only when a scratch row cannot grow.
    return TranslatedRgbLine(a);
  }
  // A failed load leaves the row untouched, so the member can still draw it.
  if (vector) {
    // 8-bit CMYK destinations are composited as gray on the complemented row.
    const bool complement = dest_format_ != QX_DIB_ByteMask && FormatBpp(dest_format_) == 8 &&
                            FormatIsCmyk(dest_format_);
    // The second complement runs whatever the result, so a failed vectorised call leaves ink for
    // the members.
    if (complement) Complement(dest, width);
    const bool done = VectorRgbLine(vector, dest, src, clip, src_alpha, dest_alpha);
    if (complement) Complement(dest, width);
    if (done) return true;
  }
  if (dest_format_ == QX_DIB_ByteMask) {
    if (src_format_ == QX_DIB_Argb) {
      QX_CompositeRow_Argb2Mask(a);
    } else if (FormatHasAlpha(src_format_)) {
      // Without a separate alpha row nothing is drawn, yet the call reports success.
      if (!src_alpha) return true;
      // The alpha row stands in as the source that Rgba2Mask reads.
      a.src = src_alpha;
      QX_CompositeRow_Rgba2Mask(a);
    } else {
      QX_CompositeRow_Rgb2Mask(a);
    }
    return true;
  }
  if (FormatBpp(dest_format_) == 8) {
    CompositeGrayRow(a, FormatIsCmyk(dest_format_),
                     RgbToGrayMember(FormatHasAlpha(src_format_), FormatHasAlpha(dest_format_)));
    return true;
  }
  // False only when the cache row cannot grow.
  return CompositeCase(a);
}

// No byte-order or vectorised path here: byte mask, then translated rows, then gray, then the case
// table.
bool CQX_RowCompositor::CompositeCmykBitmapLine(uint8_t* dest, const uint8_t* src, int width,
                                                const uint8_t* clip, const uint8_t* src_alpha,
                                                uint8_t* dest_alpha) {
  QX_RowArgs a = BaseArgs(dest, src, width, clip);
  a.src_alpha = src_alpha;
  a.dest_alpha = dest_alpha;
  if (dest_format_ == QX_DIB_ByteMask) {
    QX_CompositeRow_Cmyka2Mask(a);
    return true;
  }
  if (icc_transform_) {
    return TranslatedCmykLine(a);
  }
  if (FormatBpp(dest_format_) == 8) {
    // The alpha gray member is used only when both source and destination have alpha.
    const bool alpha = FormatHasAlpha(src_format_) && FormatHasAlpha(dest_format_);
    CompositeGrayRow(a, FormatIsCmyk(dest_format_),
                     alpha ? QX_CompositeRow_Cmyka2Graya : QX_CompositeRow_Cmyka2Gray);
    return true;
  }
  return CompositeCase(a);
}

// The cache row is grown before lookup. Masking with 127 keeps the index inside the table; null
// entries draw nothing yet still return true.
bool CQX_RowCompositor::CompositeCase(QX_RowArgs& a) {
  if (!EnsureCache(a.width)) return false;
  a.cache = cache_row_;
  if (QX_RowCompositeFunc f = Cases().entries[case_code_ & 127]) f(a);
  return true;
}

// Translates a single pixel; callers pass 4-byte buffers for both sides.
void CQX_RowCompositor::TranslatePixel(const uint8_t* in, uint8_t* out) const {
  QX_TranslateIccScanline(icc_transform_, out, in, 1);
}

// Laid out as width * 4 + 4 bytes of translated pixels, then a second area of width + 4 bytes at
// offset width * 4 + 4 for gray or alpha. Width 100 needs 508 bytes, the second area starting at
// 404.
bool CQX_RowCompositor::EnsureIccRow(int width) {
  return GrowScratchRow(&icc_row_, &icc_row_size_, width, 5, 8);
}

// Gray goes into the second area first, then is spread into pixels at the start of icc_row_; those
// pixels end at 4 * width, before the gray area starts, so the two never overlap. Always returns
// true.
bool CQX_RowCompositor::TranslateToGrayPixels(QX_RowArgs& a, bool cmyk_source) {
  const int width = a.width;
  uint8_t* gray = icc_row_ + static_cast<size_t>(width) * 4 + 4;
  // CMYK sources are read as 4 bytes per pixel.
  const int src_step = cmyk_source ? 4 : FormatBpp(src_format_) / 8;
  // Only packed 3-byte RGB and CMYK rows go through the whole-row call; 4-byte RGB pixels are
  // translated one at a time with a stride of 4.
  if (src_step == 3 || cmyk_source) {
    QX_TranslateIccScanline(icc_transform_, gray, a.src, width);
  } else {
    for (int x = 0; x < width; ++x) TranslatePixel(a.src + 4 * x, gray + x);
  }
  // Equal blue, green and red give back the same gray through the gray formula.
  const bool alpha_in_pixel = !cmyk_source && !a.src_alpha && src_format_ == QX_DIB_Argb;
  // The alpha is kept in a fourth byte only when it sits in an Argb pixel with no separate alpha
  // row.
  const int step = alpha_in_pixel ? 4 : 3;
  uint8_t* out = icc_row_;
  for (int x = 0; x < width; ++x, out += step) {
    out[0] = out[1] = out[2] = gray[x];
    if (alpha_in_pixel) out[3] = a.src[4 * x + 3];
  }
  a.src = icc_row_;
  a.src_Bpp = 3;
  return true;
}

// Returns false only when a scratch row cannot grow; the translated row then replaces a.src before
// the member runs.
bool CQX_RowCompositor::TranslatedRgbLine(QX_RowArgs& a) {
  if (!EnsureIccRow(a.width) || !EnsureCache(a.width)) return false;
  a.cache = cache_row_;
  const int width = a.width;
  const int src_Bpp = FormatBpp(src_format_) / 8;
  const bool alpha_in_pixel = !a.src_alpha && src_format_ == QX_DIB_Argb;
  if (FormatBpp(dest_format_) == 8) {
    TranslateToGrayPixels(a, false);
    CompositeGrayRow(a, FormatIsCmyk(dest_format_),
                     RgbToGrayMember(FormatHasAlpha(src_format_), FormatHasAlpha(dest_format_)));
    return true;
  }
  const uint8_t* src = a.src;
  uint8_t* out = icc_row_;
  if (FormatIsCmyk(dest_format_)) {
    // Into four CMYK bytes per pixel; the CMYK members read alpha from an alpha row only.
    if (src_Bpp == 3) {
      QX_TranslateIccScanline(icc_transform_, out, src, width);
    } else {
      for (int x = 0; x < width; ++x) TranslatePixel(src + 4 * x, out + 4 * x);
    }
    if (alpha_in_pixel) {
      // The alpha goes into the second area of icc_row_, since the CMYK members read alpha only
      // from a row.
      uint8_t* alpha = icc_row_ + static_cast<size_t>(width) * 4 + 4;
      for (int x = 0; x < width; ++x) alpha[x] = src[4 * x + 3];
      a.src_alpha = alpha;
    }
    a.src = out;
    a.src_Bpp = 4;
    // Example: an Argb source onto CMYK without alpha, blend 1, no clip, with a transform gives 2
    // + 32 + 64 = 98; 48 + (98 & 15) = 50, Cmyka2Cmyk_Blend.
    if (QX_RowCompositeFunc f = Cases().entries[48 + (case_code_ & 15)]) f(a);
    return true;
  }
  // Packed 3-byte rows translate in one call.
  if (src_Bpp == 3) {
    QX_TranslateIccScanline(icc_transform_, out, src, width);
    a.src_Bpp = 3;
  } else if (alpha_in_pixel) {
    for (int x = 0; x < width; ++x) {
      TranslatePixel(src + 4 * x, out + 4 * x);
      out[4 * x + 3] = src[4 * x + 3];
    }
    a.src_Bpp = 4;
  } else {
    // Other 4-byte sources are packed into 3 bytes after translation.
    for (int x = 0; x < width; ++x) TranslatePixel(src + 4 * x, out + 3 * x);
    a.src_Bpp = 3;
  }
  a.src = out;
  // The low four bits pick the RGB member; code 74 uses 10, Argb2Rgb_Blend.
  if (QX_RowCompositeFunc f = Cases().entries[case_code_ & 15]) f(a);
  return true;
}

bool CQX_RowCompositor::TranslatedCmykLine(QX_RowArgs& a) {
  if (!EnsureIccRow(a.width) || !EnsureCache(a.width)) return false;
  a.cache = cache_row_;
  const int width = a.width;
  if (FormatBpp(dest_format_) == 8) {
    TranslateToGrayPixels(a, true);
    // Both formats with alpha take Argb2Graya, a separate alpha row Argb2Gray, otherwise Rgb2Gray.
    QX_RowCompositeFunc member = QX_CompositeRow_Rgb2Gray;
    if (FormatHasAlpha(src_format_) && FormatHasAlpha(dest_format_))
      member = QX_CompositeRow_Argb2Graya;
    else if (a.src_alpha) member = QX_CompositeRow_Argb2Gray;
    CompositeGrayRow(a, FormatIsCmyk(dest_format_), member);
    return true;
  }
  // The whole row at once: into blue, green, red for RGB destinations, CMYK for CMYK ones.
  QX_TranslateIccScanline(icc_transform_, icc_row_, a.src, width);
  a.src = icc_row_;
  const bool cmyk_dest = FormatIsCmyk(dest_format_);
  a.src_Bpp = cmyk_dest ? 4 : 3;
  // Translation drops the CMYK-source bit: a Cmyk source onto Rgb, blend 1, no clip gives 83, and
  // 83 & 15 = 3 selects Rgb2Rgb_Blend_NoClip.
  if (QX_RowCompositeFunc f = Cases().entries[(cmyk_dest ? 48 : 0) + (case_code_ & 15)]) f(a);
  return true;
}

// Order: byte-order members, byte mask, gray, then the palette member by case code.
void CQX_RowCompositor::CompositePalBitmapLine(uint8_t* dest, const uint8_t* src, int src_left,
                                               int width, const uint8_t* clip,
                                               const uint8_t* src_alpha, uint8_t* dest_alpha) {
  QX_RowArgs a = BaseArgs(dest, src, width, clip);
  a.src_left = src_left;
  a.src_alpha = src_alpha;
  a.dest_alpha = dest_alpha;
  const bool one_bit = FormatBpp(src_format_) == 1;
  if (rgb_byte_order_) {
    // Byte order is set only for Rgb, Rgb32 and Argb destinations; Argb has its own members and
    // the other two share the Rgb ones.
    if (dest_format_ == QX_DIB_Argb)
      (one_bit ? QX_CompositeRow_1bppPal2Argb_RgbByteOrder
               : QX_CompositeRow_8bppPal2Argb_RgbByteOrder)(a);
    else
      (one_bit ? QX_CompositeRow_1bppPal2Rgb_RgbByteOrder
               : QX_CompositeRow_8bppPal2Rgb_RgbByteOrder)(a);
    return;
  }
  if (dest_format_ == QX_DIB_ByteMask) {
    // No palette table exists for byte-mask destinations, so these members read the source row
    // directly.
    if (FormatIsCmyk(src_format_)) QX_CompositeRow_Cmyka2Mask(a);
    else QX_CompositeRow_Rgb2Mask(a);
    return;
  }
  if (FormatBpp(dest_format_) == 8) {
    const bool da = FormatHasAlpha(dest_format_);
    // The 8 bit of the case code marks a 1-bit source.
    if (case_code_ & 8) (da ? QX_CompositeRow_1bppPal2Graya : QX_CompositeRow_1bppPal2Gray)(a);
    else (da ? QX_CompositeRow_8bppPal2Graya : QX_CompositeRow_8bppPal2Gray)(a);
    return;
  }
  // Codes without a member draw nothing.
  if (QX_RowCompositeFunc f = PaletteMember(case_code_)) f(a);
}

namespace {

// The row members of one mask kind, by destination.
struct MaskRowMembers {
  // One member per destination kind; MaskMember picks among them.
  QX_RowCompositeFunc mask, gray, graya, argb_rgb_order, rgb_rgb_order, rgb, argb, rgba, cmyk,
      cmyka;
};

constexpr MaskRowMembers kByteMaskMembers = {QX_CompositeRow_ByteMask2Mask,
                                             QX_CompositeRow_ByteMask2Gray,
                                             QX_CompositeRow_ByteMask2Graya,
                                             QX_CompositeRow_ByteMask2Argb_RgbByteOrder,
                                             QX_CompositeRow_ByteMask2Rgb_RgbByteOrder,
                                             QX_CompositeRow_ByteMask2Rgb,
                                             QX_CompositeRow_ByteMask2Argb,
                                             QX_CompositeRow_ByteMask2Rgba,
                                             QX_CompositeRow_ByteMask2Cmyk,
                                             QX_CompositeRow_ByteMask2Cmyka};
constexpr MaskRowMembers kBitMaskMembers = {QX_CompositeRow_BitMask2Mask,
                                            QX_CompositeRow_BitMask2Gray,
                                            QX_CompositeRow_BitMask2Graya,
                                            QX_CompositeRow_BitMask2Argb_RgbByteOrder,
                                            QX_CompositeRow_BitMask2Rgb_RgbByteOrder,
                                            QX_CompositeRow_BitMask2Rgb,
                                            QX_CompositeRow_BitMask2Argb,
                                            QX_CompositeRow_BitMask2Rgba,
                                            QX_CompositeRow_BitMask2Cmyk,
                                            QX_CompositeRow_BitMask2Cmyka};

// The member of a mask kind that draws onto `dest_format`.
QX_RowCompositeFunc MaskMember(const MaskRowMembers& members, int dest_format,
                               bool rgb_byte_order) {
  // Checked in this order; any format left after the Rgba test takes cmyka unless it is Cmyk.
  if (dest_format == QX_DIB_ByteMask) return members.mask;
  if (FormatBpp(dest_format) == 8)
    return FormatHasAlpha(dest_format) ? members.graya : members.gray;
  if (rgb_byte_order)
    return dest_format == QX_DIB_Argb ? members.argb_rgb_order : members.rgb_rgb_order;
  // Rgb32 shares the rgb member, which reads 4 bytes per pixel from dest_Bpp in BaseArgs.
  if (dest_format == QX_DIB_Rgb || dest_format == QX_DIB_Rgb32) return members.rgb;
  if (dest_format == QX_DIB_Argb) return members.argb;
  if (dest_format == QX_DIB_Rgba) return members.rgba;
  return dest_format == QX_DIB_Cmyk ? members.cmyk : members.cmyka;
}

}  // namespace

// Byte-mask rows take no src_left; bit-mask rows pass theirs through to the member.
void CQX_RowCompositor::CompositeByteMaskLine(uint8_t* dest, const uint8_t* src, int width,
                                              const uint8_t* clip, uint8_t* dest_alpha) {
  QX_RowArgs a = BaseArgs(dest, src, width, clip);
  a.dest_alpha = dest_alpha;
  MaskMember(kByteMaskMembers, dest_format_, rgb_byte_order_)(a);
}

void CQX_RowCompositor::CompositeBitMaskLine(uint8_t* dest, const uint8_t* src, int src_left,
                                             int width, const uint8_t* clip, uint8_t* dest_alpha) {
  QX_RowArgs a = BaseArgs(dest, src, width, clip);
  a.src_left = src_left;
  a.dest_alpha = dest_alpha;
  MaskMember(kBitMaskMembers, dest_format_, rgb_byte_order_)(a);
}
