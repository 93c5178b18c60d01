/*
 * Drives decoding of one JBIG2 stream. Each segment is read as a header (ParseSegmentHeader) and
 * then as data dispatched on its type (ParseSegmentData); region results are either composed
 * straight onto the page bitmap page_ or kept on their segment record for later reference. A
 * separate context decodes the global stream once in Start, and FindSegmentByNumber searches it
 * before the local list. GetFirstPage must come first: it calls Start and then Continue, which
 * picks file, sequential or random decoding, or resumes where resume_point_ says a pause left off.
 * Pauses fall between segments, or inside an arithmetic generic region whose decoder, contexts and
 * partial image stay in members until the region ends.
 */
#include "codec/jbig2/jbig2_context.h"

#include "base/pause_check.h"
#include "codec/jbig2/jbig2_halftone.h"
#include "codec/jbig2/jbig2_huffman.h"
#include "codec/jbig2/jbig2_result.h"
#include "codec/jbig2/jbig2_symbol.h"

namespace {

// Eight bytes a file-organised stream must start with; DecodeFile compares them one by one.
constexpr uint8_t kFileSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
// Segment data length meaning the header gives no length.
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// False for the four region types whose results PlaceRegion keeps on the segment instead of
// drawing them; true for every other type.
bool IsImmediate(uint8_t type) { return type != 4 && type != 20 && type != 36 && type != 40; }

}  // namespace

// Frees result according to result_kind so each object gets its own destructor; any kind not
// listed is treated as a plain allocation.
CJBig2_SegmentRecord::~CJBig2_SegmentRecord() {
  if (referred_numbers) module_->JBig2_Free(referred_numbers);
  switch (result_kind) {
    case JBIG2_IMAGE_POINTER: JBig2_Delete(static_cast<CJBig2_Bitmap*>(result)); break;
    case JBIG2_SYMBOL_DICT_POINTER:
      JBig2_Delete(static_cast<CJBig2_SymbolDictionary*>(result));
      break;
    case JBIG2_PATTERN_DICT_POINTER:
      JBig2_Delete(static_cast<CJBig2_PatternDictionary*>(result));
      break;
    case JBIG2_HUFFMAN_TABLE_POINTER:
      JBig2_Delete(static_cast<CJBig2_HuffmanCodeTable*>(result));
      break;
    default:
      if (result) module_->JBig2_Free(result);
      break;
  }
}

CJBig2_DecodeContext* CJBig2_DecodeContext::Create(CJBig2_Module* module,
                                                   const uint8_t* global_data, uint32_t global_size,
                                                   const uint8_t* data, uint32_t size,
                                                   int32_t organisation, IQX_PauseCheck* pause) {
  return JBig2_New<CJBig2_DecodeContext>(module, global_data, global_size, data, size, organisation,
                                         pause);
}

void CJBig2_DecodeContext::Destroy(CJBig2_DecodeContext* context) { JBig2_Delete(context); }

// The global context is an embedded stream flagged is_global_, which keeps ParsePageInfo from
// giving it a page bitmap. A failed allocation leaves global_context_ or stream_ null, and Start
// reports the missing stream.
CJBig2_DecodeContext::CJBig2_DecodeContext(CJBig2_Module* module, const uint8_t* global_data,
                                           uint32_t global_size, const uint8_t* data, uint32_t size,
                                           int32_t organisation, IQX_PauseCheck* pause)
    : module_(module),
      organisation_(organisation),
      segments_(module, 8, 8),
      pages_(module, 1, 8),
      pause_(pause) {
  if (global_data && global_size > 0) {
    global_context_ = JBig2_New<CJBig2_DecodeContext>(module, nullptr, 0, global_data, global_size,
                                                      JBIG2_EMBED_STREAM, pause);
    if (global_context_) global_context_->is_global_ = 1;
  }
  stream_ = JBig2_New<CJBig2_DataStream>(module, data, size);
}

// page_ is deleted here only when it wraps a caller's buffer; otherwise it is left to the caller
// that received it from GetFirstPage. Generic state goes first, while the stream its decoder was
// built on still exists.
CJBig2_DecodeContext::~CJBig2_DecodeContext() {
  FreeGenericState();
  JBig2_Delete(global_context_);
  pages_.Clear();
  if (buffer_given_) JBig2_Delete(page_);
  JBig2_Delete(stream_);
  JBig2_Delete(current_segment_);
  segments_.Clear();
}

// Ends any generic region in progress; ParseGenericRegion takes a null generic_proc_ to mean the
// next generic segment starts afresh.
void CJBig2_DecodeContext::FreeGenericState() {
  JBig2_Delete(arith_decoder_);
  arith_decoder_ = nullptr;
  JBig2_Delete(generic_proc_);
  generic_proc_ = nullptr;
  if (generic_contexts_) module_->JBig2_Free(generic_contexts_);
  generic_contexts_ = nullptr;
}

// Both start operations first decode the whole global stream, whose dictionaries and tables the
// page's segments may refer to.
int32_t CJBig2_DecodeContext::Start(IQX_PauseCheck* pause) {
  if (!stream_) return JBIG2_ERROR_FAILED;
  if (global_context_) {
    int32_t result = global_context_->DecodeSequential(pause);
    if (result != 0) {
      status_ = JBIG2_STATUS_ERROR;
      return result;
    }
  }
  // first_page_ steers a random stream to DecodeRandomFirstPage, and resume point 0 makes Continue
  // start from the organisation.
  first_page_ = 1;
  resume_point_ = 0;
  return JBIG2_SUCCESS;
}

int32_t CJBig2_DecodeContext::GetFirstPage(uint8_t* buffer, int32_t width, int32_t height,
                                           int32_t pitch, IQX_PauseCheck* pause) {
  int32_t result = Start(pause);
  if (result != 0) return result;
  // Only a previous wrapper of a caller's buffer is deleted; the new one uses pitch as its stride
  // and never frees buffer.
  if (buffer_given_) JBig2_Delete(page_);
  page_ = JBig2_New<CJBig2_Bitmap>(module_, width, height, pitch, buffer);
  buffer_given_ = 1;
  // A pause before any segment sets resume point 1, which Continue handles like a fresh start
  // through the organisation switch.
  if (pause && pause->ShouldPause()) {
    resume_point_ = 1;
    status_ = JBIG2_STATUS_PAUSED;
    return 0;
  }
  return Continue(pause);
}

int32_t CJBig2_DecodeContext::GetFirstPage(CJBig2_Bitmap** image, IQX_PauseCheck* pause) {
  int32_t result = Start(pause);
  if (result != 0) return result;
  buffer_given_ = 0;
  result = Continue(pause);
  *image = page_;
  return result;
}

int32_t CJBig2_DecodeContext::Continue(IQX_PauseCheck* pause) {
  // RUNNING is set first, so PAUSED afterwards can only mean a pause during this call.
  status_ = JBIG2_STATUS_RUNNING;
  int32_t result;
  if (resume_point_ == 2) {
    result = DecodeSequential(pause);
  } else if (resume_point_ == 3) {
    result = DecodeRandomFirstPage(pause);
  } else if (resume_point_ == 4) {
    result = DecodeRandom(pause);
  } else if (resume_point_ == 5) {
    status_ = JBIG2_STATUS_FINISHED;
    return 0;
  } else if (!stream_) {
    result = JBIG2_ERROR_FAILED;
  } else {
    switch (organisation_) {
      case JBIG2_FILE_STREAM: result = DecodeFile(pause); break;
      case JBIG2_SQUENTIAL_STREAM:
      case JBIG2_EMBED_STREAM: result = DecodeSequential(pause); break;
      case JBIG2_RANDOM_STREAM:
        result = first_page_ ? DecodeRandomFirstPage(pause) : DecodeRandom(pause);
        break;
      default: status_ = JBIG2_STATUS_ERROR; return JBIG2_ERROR_ORGANISATION;
    }
  }
  // Any end other than a pause fixes resume point 5, so later calls return 0 with status FINISHED;
  // an unknown organisation returns above without it.
  if (status_ != JBIG2_STATUS_PAUSED) {
    resume_point_ = 5;
    status_ = result == 0 ? JBIG2_STATUS_FINISHED : JBIG2_STATUS_ERROR;
  }
  return result;
}

int32_t CJBig2_DecodeContext::DecodeFile(IQX_PauseCheck* pause) {
  // The file header is the signature, one flags byte, then a 4-byte page count unless flag bit
  // 0x02 is set.
  if (stream_->BytesLeft() < 8) {
    module_->JBig2_Error("file header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  for (uint8_t expected : kFileSignature) {
    uint8_t byte = 0;
    stream_->Read8(&byte);
    if (byte != expected) {
      module_->JBig2_Error("not jbig2 file");
      return JBIG2_ERROR_NOT_JBIG2;
    }
  }
  uint8_t flags;
  if (stream_->Read8(&flags) != 0) {
    module_->JBig2_Error("file header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (!(flags & 0x02)) {
    uint32_t page_count;
    if (stream_->Read32(&page_count) != 0) {
      module_->JBig2_Error("file header too short.");
      return JBIG2_ERROR_TOO_SHORT;
    }
    // The count only sizes the list; a hostile count must not reserve memory before any page.
    if (page_count != 0 && page_count <= 0x10000) {
      pages_.Clear();
      pages_.Reserve(page_count);
    }
  }
  // Flag bit 0x01 chooses sequential organisation; organisation_ is rewritten so the rest of the
  // stream is read that way.
  if (flags & 0x01) {
    organisation_ = JBIG2_SQUENTIAL_STREAM;
    return DecodeSequential(pause);
  }
  organisation_ = JBIG2_RANDOM_STREAM;
  return DecodeRandomFirstPage(pause);
}

int32_t CJBig2_DecodeContext::ProcessSegment(CJBig2_SegmentRecord* segment, IQX_PauseCheck* pause) {
  // Returns the last ParseSegmentData result; the loop stops at an error, at the stream's end, or
  // when a call ends without pausing.
  int32_t result = ParseSegmentData(segment, pause);
  while (status_ == JBIG2_STATUS_PAUSED && result == 0 && !stream_->AtEnd()) {
    // A paused generic region goes on at once; the context pauses only between segments.
    result = ParseSegmentData(segment, pause);
  }
  return result;
}

int32_t CJBig2_DecodeContext::DecodeSequential(IQX_PauseCheck* pause) {
  // 3 reports an exhausted stream; 10 bytes or fewer cannot hold an 11-byte minimal header, so
  // decoding ends without error.
  if (stream_->AtEnd()) return 3;
  if (stream_->BytesLeft() <= 10) return 0;
  while (true) {
    // current_segment_ survives a pause, so on resume its header is not read again and data_start_
    // still marks where its data began.
    if (!current_segment_) {
      current_segment_ = JBig2_New<CJBig2_SegmentRecord>(module_);
      if (!current_segment_) return JBIG2_ERROR_FAILED;
      int32_t result = ParseSegmentHeader(current_segment_);
      if (result != 0) {
        JBig2_Delete(current_segment_);
        current_segment_ = nullptr;
        return result;
      }
      data_start_ = stream_->byte_position();
    }
    int32_t result = ProcessSegment(current_segment_, pause);
    if (status_ == JBIG2_STATUS_PAUSED && result == 0) {
      resume_point_ = 2;
      return 0;
    }
    CJBig2_SegmentRecord* segment = current_segment_;
    current_segment_ = nullptr;
    if (result != 0) {
      JBig2_Delete(segment);
      FreeGenericState();
      // Results 2 and 3 end decoding as success, but the segment that produced them is deleted
      // rather than kept.
      return (result == 2 || result == 3) ? 0 : result;
    }
    uint32_t length = segment->data_length;
    if (!segments_.Append(segment)) return JBIG2_ERROR_FAILED;
    // Without a known length the stream skips 4 bytes from where parsing stopped; otherwise it
    // seeks to the data's end, and a sum that wraps, such as 0xFFFFFFF0 + 0x20, sends it to the
    // stream's end.
    if (length == kUnknownLength) {
      stream_->Skip(4);
    } else {
      stream_->SetPosition(data_start_ + length > data_start_ ? data_start_ + length
                                                              : stream_->size());
    }
    // Pauses happen only between segments and only once a page bitmap exists.
    if (!stream_->AtEnd() && page_ && pause && pause->ShouldPause()) {
      status_ = JBIG2_STATUS_PAUSED;
      resume_point_ = 2;
      return 0;
    }
    if (stream_->BytesLeft() <= 10) return 0;
  }
}

int32_t CJBig2_DecodeContext::DecodeRandomFirstPage(IQX_PauseCheck* pause) {
  // Random organisation puts all headers first: they are read here until a type 51 header, which
  // is dropped, or until 11 or fewer bytes remain, and DecodeRandom then reads the segments' data
  // in list order.
  while (stream_->BytesLeft() > 11) {
    CJBig2_SegmentRecord* segment = JBig2_New<CJBig2_SegmentRecord>(module_);
    if (!segment) return JBIG2_ERROR_FAILED;
    int32_t result = ParseSegmentHeader(segment);
    if (result != 0) {
      JBig2_Delete(segment);
      return result;
    }
    if (segment->type() == 51) {
      JBig2_Delete(segment);
      break;
    }
    if (!segments_.Append(segment)) return JBIG2_ERROR_FAILED;
    // A pause resumes this header loop through resume point 3; segments already appended stay in
    // segments_.
    if (pause && pause->ShouldPause()) {
      resume_point_ = 3;
      status_ = JBIG2_STATUS_PAUSED;
      return 0;
    }
  }
  // segment_index_ is reset only once all headers are in, so a resumed DecodeRandom continues from
  // the segment it stopped at.
  segment_index_ = 0;
  return DecodeRandom(pause);
}

int32_t CJBig2_DecodeContext::DecodeRandom(IQX_PauseCheck* pause) {
  while (static_cast<uint32_t>(segment_index_) < segments_.size()) {
    CJBig2_SegmentRecord* segment = segments_.at(static_cast<uint32_t>(segment_index_));
    int32_t result = ProcessSegment(segment, pause);
    if (status_ == JBIG2_STATUS_PAUSED && result == 0) {
      resume_point_ = 4;
      return 0;
    }
    // Results 2 and 3 stop decoding without advancing segment_index_.
    if (result == 2 || result == 3) return 0;
    if (result != 0) {
      FreeGenericState();
      return result;
    }
    ++segment_index_;
    if (page_ && pause && pause->ShouldPause()) {
      resume_point_ = 4;
      status_ = JBIG2_STATUS_PAUSED;
      return 0;
    }
  }
  return 0;
}

CJBig2_SegmentRecord* CJBig2_DecodeContext::FindSegmentByNumber(uint32_t number) {
  // Global segments are searched first, so one there hides a local segment with the same number;
  // within a list the first match wins.
  if (global_context_) {
    CJBig2_SegmentRecord* found = global_context_->FindSegmentByNumber(number);
    if (found) return found;
  }
  for (uint32_t i = 0; i < segments_.size(); ++i) {
    if (segments_.at(i)->number == number) return segments_.at(i);
  }
  return nullptr;
}

CJBig2_SegmentRecord* CJBig2_DecodeContext::FindReferredSegmentByTypeAndIndex(
    CJBig2_SegmentRecord* segment, uint8_t type, int32_t index) {
  // index counts only referred segments of the wanted type, in referral order, skipping numbers
  // that resolve to nothing: referrals 3, 5 and 9, with 3 and 9 of that type, give segment 9 for
  // index 1.
  int32_t count = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[i]);
    if (found && found->type() == type) {
      if (count == index) return found;
      ++count;
    }
  }
  return nullptr;
}

const CJBig2_HuffmanCodeTable* JBig2TableChooser::Pick(int standard, const char* name) {
  // A nonzero standard picks a built-in table; zero takes the next referred type 53 segment, and
  // user_index_ advances even when that lookup fails.
  if (standard != 0) return tables_->Standard(standard);
  CJBig2_SegmentRecord* found =
      context_->FindReferredSegmentByTypeAndIndex(segment_, 53, user_index_++);
  if (!found || !found->result) {
    context_->module()->JBig2_Error(missing_format_, name);
    return nullptr;
  }
  return static_cast<CJBig2_HuffmanCodeTable*>(found->result);
}

int32_t CJBig2_DecodeContext::ParseSegmentHeader(CJBig2_SegmentRecord* segment) {
  auto too_short = [this]() {
    module_->JBig2_Error("header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  };
  if (stream_->Read32(&segment->number) != 0 || stream_->Read8(&segment->flags) != 0) {
    return too_short();
  }
  uint8_t first;
  if (stream_->PeekByte(&first) != 0) return too_short();
  // The top three bits of the next byte count the referred segments; 7 selects a 4-byte long form
  // whose low 29 bits hold the count, followed by (count + 1 + 7) / 8 retention bytes, e.g. 2 for
  // a count of 10.
  if ((first >> 5) == 7) {
    uint32_t long_count;
    if (stream_->Read32(&long_count) != 0) return too_short();
    long_count &= 0x1FFFFFFF;
    if (long_count > 64) {
      module_->JBig2_Error("Too many referred segments.");
      return JBIG2_ERROR_TOO_MANY;
    }
    segment->referred_count = static_cast<int32_t>(long_count);
    uint32_t retention_bytes = (long_count + 1 + 7) / 8;
    if (stream_->BytesLeft() < retention_bytes) return too_short();
    stream_->Skip(retention_bytes);
  } else {
    stream_->Skip(1);
    segment->referred_count = first >> 5;
  }
  // Each referred number's width depends on this segment's own number: 1 byte up to 256, 2 up to
  // 65536, otherwise 4.
  const uint32_t number_size = segment->number <= 256 ? 1 : segment->number <= 65536 ? 2 : 4;
  if (segment->referred_count > 0) {
    segment->referred_numbers = static_cast<uint32_t*>(
        module_->JBig2_Malloc2(sizeof(uint32_t), static_cast<uint32_t>(segment->referred_count)));
    // After any later failure referred_numbers stays on the record, and the record's destructor
    // frees it.
    if (!segment->referred_numbers) return JBIG2_ERROR_FAILED;
    for (int32_t i = 0; i < segment->referred_count; ++i) {
      uint32_t value = 0;
      int read;
      if (number_size == 1) {
        uint8_t v8;
        read = stream_->Read8(&v8);
        value = v8;
      } else if (number_size == 2) {
        uint16_t v16;
        read = stream_->Read16(&v16);
        value = v16;
      } else {
        read = stream_->Read32(&value);
      }
      if (read != 0) return too_short();
      // A segment may only refer to segments numbered below its own.
      if (value >= segment->number) {
        module_->JBig2_Error("The referred segment number is greater than this segment number.");
        return too_short();
      }
      segment->referred_numbers[i] = value;
    }
  }
  // Flag bit 0x40 selects a 4-byte page association instead of one byte.
  if (segment->flags & 0x40) {
    if (stream_->Read32(&segment->page_association) != 0) return too_short();
  } else {
    uint8_t page;
    if (stream_->Read8(&page) != 0) return too_short();
    segment->page_association = page;
  }
  if (stream_->Read32(&segment->data_length) != 0) return too_short();
  // data_offset and the stream position now mark the first byte of the segment data.
  segment->data_offset = stream_->byte_position();
  segment->state = 1;
  return 0;
}

int32_t CJBig2_DecodeContext::ParseSegmentData(CJBig2_SegmentRecord* segment,
                                               IQX_PauseCheck* pause) {
  const uint8_t type = segment->type();
  auto syntax_error = [this]() {
    module_->JBig2_Error("segment syntax error.");
    return JBIG2_ERROR_DATA;
  };
  // Region types need a page opened by type 48; 49 closes it and returns 2, and 51 returns 3, both
  // of which the decode loops treat as ends. 50, 52 and 62 are skipped by data_length, and any
  // other type reads nothing and returns 0.
  switch (type) {
    case 0: return ParseSymbolDict(segment);
    case 4:
    case 6:
    case 7:
      if (!in_page_) return syntax_error();
      return ParseTextRegion(segment);
    case 16: return ParsePatternDict(segment);
    case 20:
    case 22:
    case 23:
      if (!in_page_) return syntax_error();
      return ParseHalftoneRegion(segment);
    case 36:
    case 38:
    case 39:
      if (!in_page_) return syntax_error();
      return ParseGenericRegion(segment, pause);
    case 40:
    case 42:
    case 43:
      if (!in_page_) return syntax_error();
      return ParseGenericRefinementRegion(segment);
    case 48: return ParsePageInfo(segment);
    case 49: in_page_ = 0; return 2;
    case 50:
    case 52:
    case 62: stream_->Skip(segment->data_length); return 0;
    case 51: return 3;
    case 53: return ParseTable(segment);
    default: return 0;
  }
}

// Reads 19 bytes: width, height and two resolutions of 4 bytes each, a flags byte, and 2 striping
// bytes whose top bit marks striping and whose low 15 bits give the maximum stripe size.
int32_t CJBig2_DecodeContext::ParsePageInfo(CJBig2_SegmentRecord*) {
  CJBig2_PageRecord* page = JBig2_New<CJBig2_PageRecord>(module_);
  if (!page) return JBIG2_ERROR_FAILED;
  uint16_t striping;
  if (stream_->Read32(&page->width) != 0 || stream_->Read32(&page->height) != 0 ||
      stream_->Read32(&page->x_resolution) != 0 || stream_->Read32(&page->y_resolution) != 0 ||
      stream_->Read8(&page->flags) != 0 || stream_->Read16(&striping) != 0) {
    module_->JBig2_Error("segment data too short.");
    JBig2_Delete(page);
    return JBIG2_ERROR_TOO_SHORT;
  }
  page->striped = (striping >> 15) & 1;
  page->max_stripe_size = striping & 0x7FFF;
  // A height of 0xFFFFFFFF leaves the height to be found later, which only works with striping, so
  // striping is forced on.
  if (page->height == 0xFFFFFFFF && !page->striped) {
    module_->JBig2_Warn("page height = 0xffffffff buf stripe field is 0");
    page->striped = 1;
  }
  // A global stream's page is never shown: it gets no bitmap, and so none left behind.
  if (!buffer_given_ && !is_global_) {
    JBig2_Delete(page_);
    // An unknown height starts the page at one stripe, and GrowStripedPage extends it; a width or
    // height that does not fit an int becomes 0, giving a bitmap without rows.
    int32_t height =
        page->height == 0xFFFFFFFF ? page->max_stripe_size : static_cast<int32_t>(page->height);
    int32_t width = page->width > 0x7FFFFFFF ? 0 : static_cast<int32_t>(page->width);
    if (page->height > 0x7FFFFFFF && page->height != 0xFFFFFFFF) height = 0;
    page_ = JBig2_New<CJBig2_Bitmap>(module_, width, height);
  }
  // Flag bit 4 gives the page's default pixel; a caller's buffer is filled with it too.
  if (page_) page_->Fill((page->flags & 4) != 0);
  if (!pages_.Append(page)) return JBIG2_ERROR_FAILED;
  in_page_ = 1;
  return 0;
}

namespace {

// A region larger than its page is legal (composing clips it); what no bitmap can hold, or whose
// right or bottom edge is no coordinate, is not.
bool RegionWithinLimits(const JBig2RegionInfo& info) {
  if (info.width < 0 || info.height < 0) return false;
  if (int64_t{info.x} + info.width > INT32_MAX || int64_t{info.y} + info.height > INT32_MAX) {
    return false;
  }
  return !JBig2_BitmapTooLarge(info.width, info.height);
}

// The region's external combination operator is three bits wide: 4 is REPLACE; 5 to 7 have no
// meaning and are drawn as OR.
JBig2ComposeOp ExternalComposeOp(uint8_t region_flags) {
  const uint8_t op = region_flags & 0x07;
  return op <= JBIG2_COMPOSE_REPLACE ? static_cast<JBig2ComposeOp>(op) : JBIG2_COMPOSE_OR;
}

}  // namespace

int32_t CJBig2_DecodeContext::ParseRegionInfo(JBig2RegionInfo* info) {
  // Reads width, height, x, y and the flags byte, 17 bytes in all, then checks RegionWithinLimits.
  if (stream_->Read32(&info->width) != 0 || stream_->Read32(&info->height) != 0 ||
      stream_->Read32(&info->x) != 0 || stream_->Read32(&info->y) != 0 ||
      stream_->Read8(&info->flags) != 0) {
    return JBIG2_ERROR_FAILED;
  }
  if (!RegionWithinLimits(*info)) {
    module_->JBig2_Error("region segment : region exceeds the bitmap limits.");
    return JBIG2_ERROR_FAILED;
  }
  return 0;
}

void CJBig2_DecodeContext::GrowStripedPage(int32_t bottom) {
  CJBig2_PageRecord* page = pages_.last();
  // Only a striped page held in this context's own bitmap grows, down to bottom and filled with
  // the page default; if Expand refuses, composing clips at the old height.
  if (buffer_given_ || !page || !page->striped || !page_) return;
  if (bottom > page_->height()) page_->Expand(bottom, (page->flags & 4) != 0);
}

void CJBig2_DecodeContext::ComposeOnPage(const CJBig2_Bitmap* image, int32_t x, int32_t y,
                                         uint8_t region_flags) {
  if (!image || !page_) return;
  image->ComposeTo(page_, x, y, ExternalComposeOp(region_flags));
}

void CJBig2_DecodeContext::ComposeOnPage(const CJBig2_Bitmap* image, int32_t x, int32_t y,
                                         uint8_t region_flags, const JBig2Rect& rect) {
  if (!image || !page_) return;
  image->ComposeTo(page_, x, y, ExternalComposeOp(region_flags), rect);
}

void CJBig2_DecodeContext::PlaceRegion(CJBig2_SegmentRecord* segment, CJBig2_Bitmap* image,
                                       const JBig2RegionInfo& info) {
  // Kept results stay on the segment for later reference, such as a refinement's reference image;
  // others grow the page, are composed, then deleted, and result is cleared so the record's
  // destructor does not free them again.
  if (!IsImmediate(segment->type())) {
    segment->result = image;
    return;
  }
  GrowStripedPage(info.y + image->height());
  ComposeOnPage(image, info.x, info.y, info.flags);
  JBig2_Delete(image);
  segment->result = nullptr;
}

int32_t CJBig2_DecodeContext::ReadGenericRegionHeader() {
  // Reads the region info and a flags byte whose bit 0 selects MMR, bits 1-2 the template and bit
  // 3 TPGDON, then the adaptive template bytes: 8 for template 0, 2 for the others, none under
  // MMR. On error generic_proc_ is left for the caller to free.
  static const char kShortHeader[] = "generic region segment : data header too short.";
  generic_proc_ = JBig2_New<CJBig2_GenericProc>(module_);
  if (!generic_proc_) return JBIG2_ERROR_FAILED;
  uint8_t flags;
  if (ParseRegionInfo(&region_info_) != 0 || stream_->Read8(&flags) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (region_info_.height < 0 || region_info_.width < 0) {
    module_->JBig2_Error("generic region segment : wrong data.");
    return JBIG2_ERROR_FAILED;
  }
  CJBig2_GenericProc* proc = generic_proc_;
  proc->GBW = static_cast<uint32_t>(region_info_.width);
  proc->GBH = static_cast<uint32_t>(region_info_.height);
  proc->MMR = flags & 1;
  proc->GBTEMPLATE = (flags >> 1) & 3;
  proc->TPGDON = (flags >> 3) & 1;
  proc->USESKIP = 0;
  if (proc->MMR) return JBIG2_SUCCESS;
  const uint32_t at_bytes = proc->GBTEMPLATE == 0 ? 8 : 2;
  for (uint32_t i = 0; i < at_bytes; ++i) {
    uint8_t value;
    if (stream_->Read8(&value) != 0) {
      module_->JBig2_Error(kShortHeader);
      return JBIG2_ERROR_TOO_SHORT;
    }
    proc->GBAT[i] = static_cast<int8_t>(value);
  }
  return JBIG2_SUCCESS;
}

int32_t CJBig2_DecodeContext::ParseGenericRegion(CJBig2_SegmentRecord* segment,
                                                 IQX_PauseCheck* pause) {
  // A generic_proc_ that is still set means a paused arithmetic region is resuming, so its header
  // is not read again.
  const bool first_entry = generic_proc_ == nullptr;
  if (first_entry) {
    const int32_t result = ReadGenericRegionHeader();
    if (result != 0) {
      FreeGenericState();
      return result;
    }
  }
  segment->result_kind = JBIG2_IMAGE_POINTER;
  if (!generic_proc_->MMR) return DecodeArithGenericRegion(segment, pause, first_entry);
  // MMR decoding finishes within this call, and the generic state is freed right after it.
  CJBig2_Bitmap* image = nullptr;
  generic_proc_->DecodeMMR(&image, stream_, pause);
  FreeGenericState();
  if (!image) return JBIG2_ERROR_DATA;
  stream_->AlignByte();
  PlaceRegion(segment, image, region_info_);
  return 0;
}

int32_t CJBig2_DecodeContext::DecodeArithGenericRegion(CJBig2_SegmentRecord* segment,
                                                       IQX_PauseCheck* pause, bool first_entry) {
  CJBig2_GenericProc* proc = generic_proc_;
  // The contexts are made once per region and kept across pauses.
  if (!generic_contexts_) {
    generic_contexts_ =
        JBig2_NewArray<JBig2ArithCtx>(module_, JBig2_GenericContextCount(proc->GBTEMPLATE));
    if (!generic_contexts_) {
      FreeGenericState();
      return JBIG2_ERROR_FAILED;
    }
  }
  // A resumed region's partial image is held in segment->result between calls and written back
  // after each step.
  CJBig2_Bitmap* image = static_cast<CJBig2_Bitmap*>(segment->result);
  int status;
  if (first_entry || !arith_decoder_) {
    arith_decoder_ = JBig2_New<CJBig2_MQDecoder>(module_, stream_);
    if (!arith_decoder_) {
      FreeGenericState();
      return JBIG2_ERROR_FAILED;
    }
    status = proc->StartDecodeArith(&image, arith_decoder_, generic_contexts_, pause);
  } else {
    status = proc->ContinueDecode(pause);
  }
  segment->result = image;
  // Copying the procedure's status makes a PAUSED region keep ProcessSegment looping on this
  // segment.
  status_ = status;
  const bool immediate = IsImmediate(segment->type());
  if (status == JBIG2_STATUS_PAUSED) {
    // The rows decoded so far show on the page while the region pauses.
    if (immediate && image) ComposeProgress(image);
    return 0;
  }
  if (!image) {
    status_ = JBIG2_STATUS_ERROR;
    FreeGenericState();
    return JBIG2_ERROR_DATA;
  }
  // After the region's data the stream is byte-aligned and two more bytes are skipped.
  stream_->AlignByte();
  stream_->Skip(2);
  // A kept region's image stays on the segment; an immediate one is composed and freed.
  if (immediate) {
    ComposeProgress(image);
    JBig2_Delete(image);
    segment->result = nullptr;
  }
  FreeGenericState();
  return 0;
}

void CJBig2_DecodeContext::ComposeProgress(const CJBig2_Bitmap* image) {
  // Composes the rows given by progress_rect at the region's y plus the rectangle's top, after
  // growing the page to the bottom of the whole region image.
  const JBig2Rect& rect = generic_proc_->progress_rect();
  GrowStripedPage(region_info_.y + image->height());
  ComposeOnPage(image, region_info_.x, region_info_.y + rect.top, region_info_.flags, rect);
}

int32_t CJBig2_DecodeContext::ParseGenericRefinementRegion(CJBig2_SegmentRecord* segment) {
  JBig2RegionInfo info;
  uint8_t flags;
  if (ParseRegionInfo(&info) != 0 || stream_->Read8(&flags) != 0) {
    module_->JBig2_Error("generic refinement region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  CJBig2_RefinementProc proc(module_);
  proc.GRW = info.width;
  proc.GRH = info.height;
  // Flag bit 0 is the template and bit 1 TPGRON; adaptive template bytes follow only for template
  // 0.
  proc.GRTEMPLATE = flags & 1;
  proc.TPGRON = (flags >> 1) & 1;
  if (proc.GRTEMPLATE == 0) {
    for (int8_t& at : proc.GRAT) {
      uint8_t value;
      if (stream_->Read8(&value) != 0) {
        module_->JBig2_Error("generic refinement region segment : data header too short.");
        return JBIG2_ERROR_TOO_SHORT;
      }
      at = static_cast<int8_t>(value);
    }
  }
  // Without referrals the page itself is the reference; otherwise it is the first referred kept
  // region holding an image, and an unresolved number is an error.
  if (segment->referred_count == 0) {
    proc.GRREFERENCE = page_;
  } else {
    for (int32_t i = 0; i < segment->referred_count; ++i) {
      CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[i]);
      if (!found) {
        module_->JBig2_Error("generic refinement region segment : can't find refered to segments");
        return JBIG2_ERROR_DATA;
      }
      uint8_t t = found->type();
      if ((t == 4 || t == 20 || t == 36 || t == 40) && found->result_kind == JBIG2_IMAGE_POINTER) {
        proc.GRREFERENCE = static_cast<CJBig2_Bitmap*>(found->result);
        break;
      }
    }
    if (!proc.GRREFERENCE) {
      module_->JBig2_Error(
          "generic refinement region segment : can't find refered to intermediate region");
      return JBIG2_ERROR_DATA;
    }
  }
  if (!proc.GRREFERENCE) return JBIG2_ERROR_DATA;
  // The contexts and decoder live only for this decode and are freed before the result is checked.
  JBig2ArithCtx* contexts =
      JBig2_NewArray<JBig2ArithCtx>(module_, JBig2_RefinementContextCount(proc.GRTEMPLATE));
  if (!contexts) return JBIG2_ERROR_FAILED;
  CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module_, stream_);
  CJBig2_Bitmap* image = decoder ? proc.Decode(decoder, contexts) : nullptr;
  JBig2_Delete(decoder);
  module_->JBig2_Free(contexts);
  if (!image) return JBIG2_ERROR_DATA;
  segment->result_kind = JBIG2_IMAGE_POINTER;
  stream_->AlignByte();
  stream_->Skip(2);
  PlaceRegion(segment, image, info);
  return 0;
}

int32_t CJBig2_DecodeContext::ParseTable(CJBig2_SegmentRecord* segment) {
  // result_kind tells the record's destructor to free result as a Huffman table.
  segment->result_kind = JBIG2_HUFFMAN_TABLE_POINTER;
  CJBig2_HuffmanCodeTable* table = JBig2_New<CJBig2_HuffmanCodeTable>(module_, stream_);
  if (!table) return JBIG2_ERROR_FAILED;
  // A table the stream could not describe is dropped and reported as bad data.
  if (!table->IsOK()) {
    JBig2_Delete(table);
    return JBIG2_ERROR_DATA;
  }
  segment->result = table;
  stream_->AlignByte();
  return 0;
}
