// The generic region and generic refinement region decoding procedures, also used by the
// symbol, text, pattern and halftone procedures.
#ifndef CODEC_JBIG2_JBIG2_GENERIC_H_
#define CODEC_JBIG2_JBIG2_GENERIC_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"

class CJBig2_DataStream;
class IQX_PauseCheck;

enum JBig2DecodeStatus {
  JBIG2_STATUS_RUNNING = 2,
  JBIG2_STATUS_PAUSED = 3,
  JBIG2_STATUS_FINISHED = 4,
  JBIG2_STATUS_ERROR = -1,
};

// Context counts of the generic templates 0 to 3 and refinement templates 0 and 1.
uint32_t JBig2_GenericContextCount(uint32_t gbtemplate);
uint32_t JBig2_RefinementContextCount(uint32_t grtemplate);

// Decodes MMR (Group 4) coded rows; installed by whoever provides a fax decoder. Returns the
// bit position after the data, or a negative value on failure; rows come back with 1 = white.
typedef int (*JBig2_FaxG4DecodeFunc)(const uint8_t* data, uint32_t size, int starting_bit,
                                     int width, int height, int pitch, uint8_t* rows);
void JBig2_SetFaxG4Decoder(JBig2_FaxG4DecodeFunc decoder);

class CJBig2_GenericProc {
 public:
  explicit CJBig2_GenericProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }

  // Whole region in one call; null after the message when the bitmap cannot be made.
  CJBig2_Bitmap* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts);
  // The bitmap is created into *holder when that is null.
  int StartDecodeArith(CJBig2_Bitmap** holder, CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts,
                       IQX_PauseCheck* pause);
  int ContinueDecode(IQX_PauseCheck* pause);
  int DecodeMMR(CJBig2_Bitmap** bitmap, CJBig2_DataStream* stream, IQX_PauseCheck* pause);

  const JBig2Rect& progress_rect() const { return progress_rect_; }
  int status() const { return status_; }

  uint8_t MMR = 0;
  uint32_t GBW = 0;
  uint32_t GBH = 0;
  uint8_t GBTEMPLATE = 0;
  uint8_t TPGDON = 0;
  int32_t USESKIP = 0;
  CJBig2_Bitmap* SKIP = nullptr;
  // Wider than the coded bytes: a pattern dictionary places AT1 at -HDPW, down to -255.
  int32_t GBAT[8] = {};

 private:
  int DecodeRows(IQX_PauseCheck* pause);
  bool UsesNominalLayout() const;
  // Decodes one row, without skipping, from bytes of the rows above held in registers.
  void DecodeRowFast(CJBig2_Bitmap* image, int32_t y);
  uint32_t PixelContext(const CJBig2_Bitmap* image, int32_t x, int32_t y) const;

  CJBig2_Module* module_;
  int32_t row_ = 0;
  IQX_PauseCheck* pause_ = nullptr;
  int status_ = 0;
  CJBig2_Bitmap** holder_ = nullptr;
  CJBig2_MQDecoder* decoder_ = nullptr;
  JBig2ArithCtx* contexts_ = nullptr;
  uint16_t decoder_kind_ = 0;
  int32_t LTP_ = 0;
  JBig2Rect progress_rect_ = {};
};

class CJBig2_RefinementProc {
 public:
  explicit CJBig2_RefinementProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  // A bitmap without rows for an empty size; null after the message when it cannot be made.
  CJBig2_Bitmap* Decode(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts);

  int32_t GRW = 0;
  int32_t GRH = 0;
  int32_t GRTEMPLATE = 0;
  CJBig2_Bitmap* GRREFERENCE = nullptr;
  int32_t GRREFERENCEDX = 0;
  int32_t GRREFERENCEDY = 0;
  int32_t TPGRON = 0;
  int8_t GRAT[4] = {};

 private:
  uint32_t PixelContext(const CJBig2_Bitmap* image, int32_t x, int32_t y) const;

  CJBig2_Module* module_;
};

#endif  // CODEC_JBIG2_JBIG2_GENERIC_H_
