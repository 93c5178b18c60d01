// A JBIG2 decoding context: parses segment headers, runs the segment handlers, keeps the
// segments and their results, owns the page bitmap and pauses between segments when asked.
#ifndef CODEC_JBIG2_JBIG2_CONTEXT_H_
#define CODEC_JBIG2_JBIG2_CONTEXT_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"

class CJBig2_HuffmanCodeTable;
class CJBig2_SymbolDictionary;
class IQX_PauseCheck;
struct JBig2SegmentTables;

enum JBig2Organisation {
  JBIG2_FILE_STREAM = 0,
  JBIG2_SQUENTIAL_STREAM = 1,
  JBIG2_RANDOM_STREAM = 2,
  JBIG2_EMBED_STREAM = 3,
};

enum JBig2ResultKind {
  JBIG2_VOID_POINTER = 0,
  JBIG2_IMAGE_POINTER = 1,
  JBIG2_SYMBOL_DICT_POINTER = 2,
  JBIG2_PATTERN_DICT_POINTER = 3,
  JBIG2_HUFFMAN_TABLE_POINTER = 4,
};

struct JBig2RegionInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t flags = 0;
};

class CJBig2_SegmentRecord {
 public:
  explicit CJBig2_SegmentRecord(CJBig2_Module* module) : module_(module) {}
  ~CJBig2_SegmentRecord();
  CJBig2_SegmentRecord(const CJBig2_SegmentRecord&) = delete;
  CJBig2_SegmentRecord& operator=(const CJBig2_SegmentRecord&) = delete;
  CJBig2_Module* module() const { return module_; }
  uint8_t type() const { return flags & 0x3F; }

  uint32_t number = 0;
  uint8_t flags = 0;
  int32_t referred_count = 0;
  uint32_t* referred_numbers = nullptr;
  uint32_t page_association = 0;
  uint32_t data_length = 0;
  uint32_t data_offset = 0;
  int32_t state = 0;
  int32_t result_kind = JBIG2_VOID_POINTER;
  void* result = nullptr;

 private:
  CJBig2_Module* module_;
};

struct CJBig2_PageRecord {
  explicit CJBig2_PageRecord(CJBig2_Module* m) : module_(m) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_Module* module_;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t x_resolution = 0;
  uint32_t y_resolution = 0;
  uint8_t flags = 0;
  int32_t striped = 0;
  int32_t max_stripe_size = 0;
};

// A list of owned objects allocated through the module, growing by a fixed step.
template <typename T>
class CJBig2_List {
 public:
  CJBig2_List(CJBig2_Module* module, uint32_t capacity, uint32_t step)
      : module_(module), step_(step) {
    Reserve(capacity ? capacity : 1);
  }
  ~CJBig2_List() { Clear(); }
  CJBig2_List(const CJBig2_List&) = delete;
  CJBig2_List& operator=(const CJBig2_List&) = delete;
  CJBig2_Module* module() const { return module_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  T* at(uint32_t i) const { return i < size_ ? items_[i] : nullptr; }
  T* last() const { return size_ ? items_[size_ - 1] : nullptr; }
  // Takes ownership; false (and the item deleted) when the list cannot grow.
  bool Append(T* item) {
    if (size_ == capacity_ && !Reserve(capacity_ + step_)) {
      JBig2_Delete(item);
      return false;
    }
    items_[size_++] = item;
    return true;
  }
  void Clear() {
    for (uint32_t i = 0; i < size_; ++i) JBig2_Delete(items_[i]);
    size_ = 0;
    if (items_) module_->JBig2_Free(items_);
    items_ = nullptr;
    capacity_ = 0;
  }
  bool Reserve(uint32_t capacity) {
    void* grown = items_ ? module_->JBig2_Realloc(items_, capacity * sizeof(T*))
                         : module_->JBig2_Malloc2(capacity, sizeof(T*));
    if (!grown) return false;
    items_ = static_cast<T**>(grown);
    capacity_ = capacity;
    return true;
  }

 private:
  CJBig2_Module* module_;
  uint32_t step_;
  T** items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

class CJBig2_DecodeContext {
 public:
  // Null when the context cannot be allocated.
  static CJBig2_DecodeContext* Create(CJBig2_Module* module, const uint8_t* global_data,
                                      uint32_t global_size, const uint8_t* data, uint32_t size,
                                      int32_t organisation, IQX_PauseCheck* pause);
  static void Destroy(CJBig2_DecodeContext* context);

  CJBig2_DecodeContext(CJBig2_Module* module, const uint8_t* global_data, uint32_t global_size,
                       const uint8_t* data, uint32_t size, int32_t organisation,
                       IQX_PauseCheck* pause);
  ~CJBig2_DecodeContext();
  CJBig2_DecodeContext(const CJBig2_DecodeContext&) = delete;
  CJBig2_DecodeContext& operator=(const CJBig2_DecodeContext&) = delete;

  CJBig2_Module* module() const { return module_; }
  int32_t status() const { return status_; }
  // The page bitmap as it stands (a later page information segment replaces it).
  CJBig2_Bitmap* page() const { return page_; }
  uint32_t page_count() const { return pages_.size(); }
  uint32_t page_capacity() const { return pages_.capacity(); }

  // Decodes into the caller's rows (1 = black); the result is 0 on success.
  int32_t GetFirstPage(uint8_t* buffer, int32_t width, int32_t height, int32_t pitch,
                       IQX_PauseCheck* pause);
  // Decodes into a new page bitmap that the caller deletes; the result is 0 on success.
  int32_t GetFirstPage(CJBig2_Bitmap** image, IQX_PauseCheck* pause);
  int32_t Continue(IQX_PauseCheck* pause);

  CJBig2_SegmentRecord* FindSegmentByNumber(uint32_t number);
  CJBig2_SegmentRecord* FindReferredSegmentByTypeAndIndex(CJBig2_SegmentRecord* segment,
                                                          uint8_t type, int32_t index);

 private:
  int32_t Start(IQX_PauseCheck* pause);
  int32_t DecodeFile(IQX_PauseCheck* pause);
  int32_t DecodeSequential(IQX_PauseCheck* pause);
  int32_t DecodeRandomFirstPage(IQX_PauseCheck* pause);
  int32_t DecodeRandom(IQX_PauseCheck* pause);
  int32_t ParseSegmentHeader(CJBig2_SegmentRecord* segment);
  int32_t ParseSegmentData(CJBig2_SegmentRecord* segment, IQX_PauseCheck* pause);
  int32_t ProcessSegment(CJBig2_SegmentRecord* segment, IQX_PauseCheck* pause);
  int32_t ParseRegionInfo(JBig2RegionInfo* info);
  int32_t ParsePageInfo(CJBig2_SegmentRecord* segment);
  int32_t ParseGenericRegion(CJBig2_SegmentRecord* segment, IQX_PauseCheck* pause);
  // Reads the header of the generic region under way into a new generic procedure.
  int32_t ReadGenericRegionHeader();
  int32_t DecodeArithGenericRegion(CJBig2_SegmentRecord* segment, IQX_PauseCheck* pause,
                                   bool first_entry);
  // Composes the rows of the generic region under way that are decoded so far onto the page.
  void ComposeProgress(const CJBig2_Bitmap* image);
  int32_t ParseGenericRefinementRegion(CJBig2_SegmentRecord* segment);
  int32_t ParseTable(CJBig2_SegmentRecord* segment);
  // Symbol dictionaries and text regions.
  int32_t ParseSymbolDict(CJBig2_SegmentRecord* segment);
  // The symbols of the dictionaries a segment refers to, in order: 0 with *symbols (null for
  // none, else freed by the caller) and *count, or a negative result after logging missing_error.
  // *last (unless null) is the last dictionary referred to, whose kept contexts a new
  // dictionary may reuse.
  int32_t GatherReferredSymbols(CJBig2_SegmentRecord* segment, const char* missing_error,
                                CJBig2_Bitmap*** symbols, uint32_t* count,
                                CJBig2_SymbolDictionary** last);
  int32_t ParseTextRegion(CJBig2_SegmentRecord* segment);
  // Pattern dictionaries and halftone regions.
  int32_t ParsePatternDict(CJBig2_SegmentRecord* segment);
  int32_t ParseHalftoneRegion(CJBig2_SegmentRecord* segment);

  // An intermediate region's bitmap becomes the segment's result; an immediate one's is composed
  // on the page (grown if striped) and deleted.
  void PlaceRegion(CJBig2_SegmentRecord* segment, CJBig2_Bitmap* image,
                   const JBig2RegionInfo& info);
  void GrowStripedPage(int32_t bottom);
  void ComposeOnPage(const CJBig2_Bitmap* image, int32_t x, int32_t y, uint8_t region_flags);
  void ComposeOnPage(const CJBig2_Bitmap* image, int32_t x, int32_t y, uint8_t region_flags,
                     const JBig2Rect& rect);
  void FreeGenericState();

  CJBig2_Module* module_;
  CJBig2_DecodeContext* global_context_ = nullptr;
  uint32_t is_global_ = 0;
  int32_t organisation_;
  CJBig2_DataStream* stream_ = nullptr;
  uint32_t in_page_ = 0;
  CJBig2_List<CJBig2_SegmentRecord> segments_;
  CJBig2_List<CJBig2_PageRecord> pages_;
  CJBig2_Bitmap* page_ = nullptr;
  uint32_t buffer_given_ = 0;
  int32_t segment_index_ = 0;
  IQX_PauseCheck* pause_;
  int32_t resume_point_ = 10;
  int32_t status_ = 0;
  uint32_t first_page_ = 0;
  CJBig2_MQDecoder* arith_decoder_ = nullptr;
  CJBig2_GenericProc* generic_proc_ = nullptr;
  JBig2ArithCtx* generic_contexts_ = nullptr;
  CJBig2_SegmentRecord* current_segment_ = nullptr;
  uint32_t data_start_ = 0;
  JBig2RegionInfo region_info_;
};

// Runs a segment's procedure in its form and steps over the end of its data: plain() for MMR or
// Huffman data, arith(decoder) for arithmetic-coded data, whose coder leaves two bytes after it.
// 0 with *result, or a negative result with *result null.
template <typename Result, typename Plain, typename Arith>
int32_t JBig2_DecodeInForm(CJBig2_DataStream* stream, bool arithmetic, Plain plain, Arith arith,
                           Result** result) {
  *result = nullptr;
  if (!arithmetic) {
    *result = plain();
    if (!*result) return JBIG2_ERROR_DATA;
    stream->AlignByte();
    return JBIG2_SUCCESS;
  }
  CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(stream->module(), stream);
  if (!decoder) return JBIG2_ERROR_FAILED;
  *result = arith(decoder);
  JBig2_Delete(decoder);
  if (!*result) return JBIG2_ERROR_DATA;
  stream->AlignByte();
  stream->Skip(2);
  return JBIG2_SUCCESS;
}

// Picks a segment's Huffman tables in turn: a standard table by its number, or for number 0 the
// next referred tables segment, reporting missing_format with the table's name when there is
// none left.
class JBig2TableChooser {
 public:
  JBig2TableChooser(CJBig2_DecodeContext* context, CJBig2_SegmentRecord* segment,
                    JBig2SegmentTables* tables, const char* missing_format)
      : context_(context), segment_(segment), tables_(tables), missing_format_(missing_format) {}
  const CJBig2_HuffmanCodeTable* Pick(int standard, const char* name);

 private:
  CJBig2_DecodeContext* context_;
  CJBig2_SegmentRecord* segment_;
  JBig2SegmentTables* tables_;
  const char* missing_format_;
  int32_t user_index_ = 0;
};

#endif  // CODEC_JBIG2_JBIG2_CONTEXT_H_
