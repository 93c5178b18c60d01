/*
 * Owns a pattern dictionary's bitmap array; both halftone segment parsers return -3 for any
 * segment.
 */
#include "codec/jbig2_halftone.h"

#include "codec/jbig2_context.h"

CJBig2_PatternDictionary::CJBig2_PatternDictionary(CJBig2_Module* module, uint32_t count)
    : module_(module), count_(count) {
  patterns_ = count ? JBig2_NewArray<CJBig2_Bitmap*>(module, count) : nullptr;
  // A zero count or a failed allocation leaves count_ at 0, so the destructor's loop reads no
  // array.
  if (!patterns_) count_ = 0;
}

CJBig2_PatternDictionary::~CJBig2_PatternDictionary() {
  for (uint32_t i = 0; i < count_; ++i) JBig2_Delete(patterns_[i]);
  if (patterns_) module_->JBig2_Free(patterns_);
}

int32_t CJBig2_DecodeContext::ParsePatternDict(CJBig2_SegmentRecord*) { return -3; }
int32_t CJBig2_DecodeContext::ParseHalftoneRegion(CJBig2_SegmentRecord*) { return -3; }
