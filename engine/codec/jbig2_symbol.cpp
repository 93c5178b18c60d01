/*
 * Owns a symbol dictionary's bitmaps and possibly its kept context arrays; both symbol segment
 * parsers return -3 for any segment.
 */
#include "codec/jbig2_symbol.h"

#include "codec/jbig2_context.h"

CJBig2_SymbolDictionary::CJBig2_SymbolDictionary(CJBig2_Module* module, uint32_t count)
    : module_(module), count_(count) {
  if (count) symbols_ = JBig2_NewArray<CJBig2_Bitmap*>(module, count);
  // A failed or skipped allocation sets count_ to 0, so the destructor deletes no entries.
  if (!symbols_) count_ = 0;
}

CJBig2_SymbolDictionary::~CJBig2_SymbolDictionary() {
  for (uint32_t i = 0; i < count_; ++i) JBig2_Delete(symbols_[i]);
  if (symbols_) module_->JBig2_Free(symbols_);
  // The two context arrays are freed here only when contexts_kept is set.
  if (contexts_kept) {
    if (generic_contexts) module_->JBig2_Free(generic_contexts);
    if (refinement_contexts) module_->JBig2_Free(refinement_contexts);
  }
}

int32_t CJBig2_DecodeContext::ParseSymbolDict(CJBig2_SegmentRecord*) { return -3; }
int32_t CJBig2_DecodeContext::ParseTextRegion(CJBig2_SegmentRecord*) { return -3; }
