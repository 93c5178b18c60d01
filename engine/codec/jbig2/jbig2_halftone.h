// Pattern dictionaries, halftone regions and the gray-scale image decoding they share.
#ifndef CODEC_JBIG2_JBIG2_HALFTONE_H_
#define CODEC_JBIG2_JBIG2_HALFTONE_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"

// Forward declarations are enough, since these types are used here only through pointers.
class CJBig2_DataStream;
class IQX_PauseCheck;

// Owns an array of pattern bitmaps and each bitmap in it, all freed through the module in the
// destructor; copying is deleted so that nothing is freed twice.
class CJBig2_PatternDictionary {
 public:
  CJBig2_PatternDictionary(CJBig2_Module* module, uint32_t count);
  ~CJBig2_PatternDictionary();
  CJBig2_PatternDictionary(const CJBig2_PatternDictionary&) = delete;
  CJBig2_PatternDictionary& operator=(const CJBig2_PatternDictionary&) = delete;
  CJBig2_Module* module() const { return module_; }
  bool IsOK() const { return patterns_ != nullptr; }
  uint32_t count() const { return count_; }
  CJBig2_Bitmap** patterns() const { return patterns_; }

 private:
  CJBig2_Module* module_;
  // Zero when the slot array could not be allocated.
  uint32_t count_;
  CJBig2_Bitmap** patterns_ = nullptr;
};

class CJBig2_PatternDictProc {
 public:
  explicit CJBig2_PatternDictProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_PatternDictionary* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts);
  CJBig2_PatternDictionary* DecodeMMR(CJBig2_DataStream* stream);

  bool HDMMR = false;
  // Size of one pattern; the collective bitmap is HDPW*(GRAYMAX+1) wide.
  uint8_t HDPW = 0;
  uint8_t HDPH = 0;
  // The dictionary holds GRAYMAX+1 patterns.
  uint32_t GRAYMAX = 0;
  uint8_t HDTEMPLATE = 0;

 private:
  CJBig2_PatternDictionary* Cut(CJBig2_Bitmap* collective);

  CJBig2_Module* module_;
};

class CJBig2_HalftoneProc {
 public:
  explicit CJBig2_HalftoneProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_Bitmap* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts);
  CJBig2_Bitmap* DecodeMMR(CJBig2_DataStream* stream);

  uint32_t HBW = 0;
  uint32_t HBH = 0;
  bool HMMR = false;
  uint8_t HTEMPLATE = 0;
  uint32_t HNUMPATS = 0;
  // Borrowed from the referred pattern dictionary, with HNUMPATS entries; gray values index it
  // after clamping.
  CJBig2_Bitmap** HPATS = nullptr;
  bool HDEFPIXEL = false;
  uint8_t HCOMBOP = 0;
  bool HENABLESKIP = false;
  uint32_t HGW = 0;
  uint32_t HGH = 0;
  // Grid origin and vectors are in 1/256 pixel units.
  int32_t HGX = 0;
  int32_t HGY = 0;
  uint16_t HRX = 0;
  uint16_t HRY = 0;
  // Size of pattern 0, used only to decide which cells the skip bitmap marks.
  uint8_t HPW = 0;
  uint8_t HPH = 0;

 private:
  CJBig2_Bitmap* Render(uint32_t* gray_values);
  CJBig2_Module* module_;
};

class CJBig2_GrayScaleProc {
 public:
  explicit CJBig2_GrayScaleProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  // GSW x GSH gray values allocated through the module, or null.
  uint32_t* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts);
  uint32_t* DecodeMMR(CJBig2_DataStream* stream);

  bool GSMMR = false;
  bool GSUSESKIP = false;
  // Bit planes per value; the decoders refuse 0 and anything above 32.
  uint8_t GSBPP = 0;
  uint32_t GSW = 0;
  uint32_t GSH = 0;
  uint8_t GSTEMPLATE = 0;
  // Borrowed skip bitmap of GSW x GSH cells; the caller frees it.
  CJBig2_Bitmap* GSKIP = nullptr;

 private:
  // Decodes the bit planes from the most significant down with decode_plane(&plane), each
  // plane XORed with the one above it (Gray code), and combines them into values.
  template <typename DecodePlane>
  uint32_t* DecodePlanes(DecodePlane decode_plane);
  // Packs bit j of each value from plane j into a GSW*GSH array in row-major order.
  uint32_t* Combine(CJBig2_Bitmap** planes);
  CJBig2_Module* module_;
};

#endif  // CODEC_JBIG2_JBIG2_HALFTONE_H_
