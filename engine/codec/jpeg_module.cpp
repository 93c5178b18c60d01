/*
 * Wraps libjpeg for four jobs: reading header facts and metadata (LoadInfo), line-by-line decoding
 * of an in-memory image (CCodec_JpegDecoder), push-fed decoding through an opaque
 * CCodec_JpegContext, and encoding into a growing memory buffer. When provider_ is set, every
 * module entry hands the work to the provider instead. Each libjpeg call runs under a setjmp armed
 * in the calling frame, and ErrorExit long-jumps there with -1 so the caller can destroy the
 * libjpeg record and report failure. Memory sources never refill, so running out of data shows up
 * as suspension. APP1 (EXIF), APP2 (ICC) and APP3 (author and date) markers are both parsed and
 * written in matching layouts.
 */
#include "codec/jpeg_module.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "codec/exif_store.h"
#include "graphics/dib_bitmap.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

// Every entry point arms a jump buffer before it calls libjpeg; the error exit long-jumps back
// to it. The frames between setjmp and the library calls hold only trivial objects.

namespace {

// Payload bytes per APP2 marker after its 14-byte header, used by WriteIccMarkers.
constexpr uint32_t kIccChunkBytes = 65519;
// Payload bytes per APP1 marker after the 6-byte EXIF tag, used by WriteExifMarkers.
constexpr uint32_t kExifChunkBytes = 65527;
// GrowDestination enlarges the encode buffer by this many bytes each time.
constexpr uint32_t kEncodeGrowth = 1048576;
// Compared as 12 bytes, terminating zero included; byte 12 of each marker is its sequence number
// and byte 13 the chunk count.
const char kIccTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
const char kExifTag[6] = {'E', 'x', 'i', 'f', 0, 0};

// pub must stay first: ErrorExit casts cinfo->err back to this record to find the jump buffer.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf* jump;
};

// Returns -1 through setjmp; every setjmp site in this file treats -1 as a libjpeg failure.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(*reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, -1);
}
// Warnings and trace messages are dropped rather than printed.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Must run before jpeg_CreateDecompress or jpeg_CreateCompress, since those can already raise
// errors through pub.
void SetUpErrors(JpegErrorManager* err, std::jmp_buf* jump) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.emit_message = EmitMessage;
  err->pub.output_message = OutputMessage;
  err->jump = jump;
}

void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}
// All input is already in memory, so there is never more to load; libjpeg treats FALSE as a
// suspension.
boolean SourceFill(j_decompress_ptr) { return FALSE; }
boolean SourceResync(j_decompress_ptr, int) { return FALSE; }
void SourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  // Skipping past the end raises JERR_INPUT_EOF, and error_exit long-jumps away, so the pointer
  // update below only runs when count fits.
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    cinfo->err->msg_code = JERR_INPUT_EOF;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

// The source points straight at the caller's bytes, which must stay valid while libjpeg reads
// them.
void SetUpSource(jpeg_source_mgr* src, const uint8_t* data, size_t size) {
  src->init_source = SourceInit;
  src->term_source = SourceTerm;
  src->fill_input_buffer = SourceFill;
  src->skip_input_data = SourceSkip;
  src->resync_to_restart = SourceResync;
  src->next_input_byte = data;
  src->bytes_in_buffer = size;
}

// A memory source whose last two bytes read as FF D9 (end of image) without touching the caller's
// data: the body is served first, then a private end marker.
struct EndMarkedSource {
  jpeg_source_mgr pub;  // first, so that libjpeg's pointer is this record's
  uint8_t end[2] = {0xFF, 0xD9};
  bool end_given = false;
};

// Serves the two end bytes once; after that, or when end_given was preset, it suspends like
// SourceFill.
boolean EndMarkedFill(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<EndMarkedSource*>(cinfo->src);
  if (source->end_given) return FALSE;
  source->end_given = true;
  source->pub.next_input_byte = source->end;
  source->pub.bytes_in_buffer = sizeof(source->end);
  return TRUE;
}

// A skip that crosses the end of the body moves on into the end marker. With 5 body bytes left, a
// skip of 6 becomes a skip of 1 inside FF D9; skipping beyond both ends raises the EOF error.
void EndMarkedSkip(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<EndMarkedSource*>(cinfo->src);
  if (count > 0 && static_cast<unsigned long>(count) > source->pub.bytes_in_buffer &&
      !source->end_given) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    EndMarkedFill(cinfo);
  }
  SourceSkip(cinfo, count);
}

// Offset of the first start-of-image marker, 0 when there is none.
uint32_t FindStartOfImage(const uint8_t* data, uint32_t size) {
  for (uint32_t i = 0; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xD8) return i;
  }
  return 0;
}

// Picks 8, 4, 2 or 1, the largest not above the smaller of the two size ratios. 1000 x 800 shown
// at 300 x 100 gives ratios 3 and 8, so the factor is 2; a non-positive target gives 1.
int DownScaleFactor(int encoded_width, int encoded_height, int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  int ratio_x = encoded_width / width;
  int ratio_y = encoded_height / height;
  int ratio = ratio_x < ratio_y ? ratio_x : ratio_y;
  if (ratio > 7) return 8;
  if (ratio >= 4) return 4;
  if (ratio >= 2) return 2;
  return 1;
}

// Rounds width x components up to a multiple of 4 in 64-bit arithmetic and gives -1 when that
// exceeds int. Width 10 with 3 components gives 30, rounded to 32.
int AlignedPitch(int width, int components) {
  int64_t pitch = (static_cast<int64_t>(width) * components + 3) / 4 * 4;
  return pitch > 0x7FFFFFFF ? -1 : static_cast<int>(pitch);
}

// Resolution, EXIF and the author marker of the markers kept.
void ReadAttributes(j_decompress_ptr cinfo, CCodec_ImageAttributes* attributes) {
  attributes->x_resolution = cinfo->X_density;
  attributes->y_resolution = cinfo->Y_density;
  attributes->resolution_unit = cinfo->density_unit;
  uint8_t* joined = nullptr;
  uint32_t joined_size = 0;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
    const uint8_t* data = marker->data;
    uint32_t length = marker->data_length;
    // EXIF payloads, each without its 6-byte tag, are appended in marker order; if growing fails,
    // that chunk is dropped and earlier ones are kept.
    if (marker->marker == JPEG_APP0 + 1 && length > 6 && std::memcmp(data, kExifTag, 6) == 0) {
      uint32_t add = length - 6;
      uint8_t* grown = static_cast<uint8_t*>(
          QX_Reallocate(joined, static_cast<size_t>(joined_size) + add, QX_ALLOC_QUIET));
      if (grown) {
        std::memcpy(grown + joined_size, data + 6, add);
        joined = grown;
        joined_size += add;
      }
      // The EXIF store is cleared and reloaded after each chunk, so it ends with the whole joined
      // data, or stays empty while fewer than 7 bytes are joined.
      if (attributes->exif) {
        attributes->exif->Clear();
        if (joined_size >= 7) attributes->exif->SetRawBytes(joined, joined_size);
      }
    } else if (marker->marker == JPEG_APP0 + 3 && length >= 22) {
      uint32_t author_length = data[0];
      // The length byte may claim more than the marker holds; nothing beyond it is read.
      if (author_length && 1 + author_length <= length) {
        attributes->author = CQX_ByteStr(data + 1, static_cast<int>(author_length));
      }
      // The last date byte is at author_length + 21, so this check keeps the copy inside the
      // marker.
      if (author_length + 22 <= length) {
        std::memcpy(attributes->date_time, data + author_length + 2, 20);
      }
    }
  }
  QX_Free(joined, 0);
}

// Joins the APP2 profile chunks; false (and nothing) when they do not form one whole profile.
bool ReadIccProfile(j_decompress_ptr cinfo, uint8_t** icc_data, uint32_t* icc_size) {
  // Indexed by sequence number 1 to 255, the range a byte allows above zero; slot 0 stays empty.
  jpeg_saved_marker_ptr chunks[256] = {};
  int count = 0;
  int found = 0;
  for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 2 || marker->data_length < 14 ||
        std::memcmp(marker->data, kIccTag, 12) != 0) {
      continue;
    }
    int sequence = marker->data[12];
    int total = marker->data[13];
    // The first chunk found fixes the expected count; a later count that disagrees, an
    // out-of-range sequence or a repeated sequence rejects the whole profile.
    if (found == 0) count = total;
    if (total != count || sequence < 1 || sequence > count || chunks[sequence]) return false;
    chunks[sequence] = marker;
    found++;
  }
  // No ICC markers at all is a success that leaves the outputs as the caller set them.
  if (found == 0) return true;
  if (found != count) return false;
  size_t size = 0;
  for (int i = 1; i <= count; ++i) size += chunks[i]->data_length - 14;
  // Chunks that are all header give success with no buffer; otherwise the caller owns the joined
  // profile.
  if (size == 0) return true;
  uint8_t* profile = static_cast<uint8_t*>(QX_AllocateArray(size, 1, QX_ALLOC_QUIET));
  if (!profile) return false;
  size_t offset = 0;
  for (int i = 1; i <= count; ++i) {
    std::memcpy(profile + offset, chunks[i]->data + 14, chunks[i]->data_length - 14);
    offset += chunks[i]->data_length - 14;
  }
  *icc_data = profile;
  *icc_size = static_cast<uint32_t>(size);
  return true;
}

// The libjpeg state of LoadInfo, kept out of the frame that calls setjmp.
struct InfoState {
  std::jmp_buf jump;
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_source_mgr src;
};

// Returns 1 with every requested output filled, or 0 after any libjpeg error or a header that
// cannot be read in full.
int LoadInfoWith(InfoState* state, int* width, int* height, int* components,
                 int* bits_per_component, int* color_transform, uint8_t** icc_data,
                 uint32_t* icc_size, CCodec_ImageAttributes* attributes) {
  if (setjmp(state->jump) == -1) {
    jpeg_destroy_decompress(&state->cinfo);
    return 0;
  }
  state->cinfo.err = &state->err.pub;
  jpeg_CreateDecompress(&state->cinfo, 62, sizeof(jpeg_decompress_struct));
  state->cinfo.src = &state->src;
  // Markers are kept only for the outputs asked for; 0xFFFF keeps each marker whole.
  if (icc_data && icc_size) jpeg_save_markers(&state->cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (attributes) {
    jpeg_save_markers(&state->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&state->cinfo, JPEG_APP0 + 3, 0xFFFF);
  }
  // The memory source never refills, so truncated data suspends here and is reported as failure.
  if (jpeg_read_header(&state->cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&state->cinfo);
    return 0;
  }
  jpeg_decompress_struct& cinfo = state->cinfo;
  if (width) *width = static_cast<int>(cinfo.image_width);
  if (height) *height = static_cast<int>(cinfo.image_height);
  if (components) *components = cinfo.num_components;
  if (color_transform) {
    *color_transform = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_YCCK;
  }
  if (bits_per_component) *bits_per_component = cinfo.data_precision;
  if (attributes) ReadAttributes(&cinfo, attributes);
  if (icc_data && icc_size) {
    *icc_data = nullptr;
    *icc_size = 0;
    // The result is ignored: a broken profile leaves the ICC outputs null and 0 while the header
    // still counts as read.
    ReadIccProfile(&cinfo, icc_data, icc_size);
  }
  jpeg_destroy_decompress(&cinfo);
  return 1;
}

}  // namespace

// The push reader's state: one block at a time, with the bytes that a skip could not pass yet.
struct CCodec_JpegContext {
  std::jmp_buf jump;
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_source_mgr src;
  // Bytes that PushSourceSkip could not skip yet; InputData drops them from the next blocks.
  size_t skip_pending;
  bool failed;  // the record was destroyed after an error
  // allocate and free are set by StartProgressive, and free releases this record.
  void* (*allocate)(size_t size);
  void (*free)(void* block);
};

namespace {

void* Codec_AllocateBlock(size_t size) { return QX_AllocateArray(size, 1, QX_ALLOC_QUIET); }
void Codec_FreeBlock(void* block) { QX_Free(block, 0); }

// Marks the record failed so later calls return before touching the destroyed libjpeg state.
int FailContext(CCodec_JpegContext* context, int result) {
  jpeg_destroy_decompress(&context->cinfo);
  context->failed = true;
  return result;
}

// Instead of failing, a skip longer than the buffered data empties the buffer and leaves the rest
// to InputData. With 10 bytes buffered, a skip of 25 leaves skip_pending at 15.
void PushSourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    // Finds the owning context from the embedded src member via offsetof.
    CCodec_JpegContext* context = reinterpret_cast<CCodec_JpegContext*>(
        reinterpret_cast<char*>(src) - offsetof(CCodec_JpegContext, src));
    context->skip_pending = static_cast<size_t>(count) - src->bytes_in_buffer;
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

// DCT data line by line.
class CCodec_JpegDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_JpegDecoder() = default;
  ~CCodec_JpegDecoder() override;

  bool Create(uint8_t* source, uint32_t size, int width, int height, int components,
              int color_transform);
  bool CreateWithProvider(ICodec_JpegProvider* provider, uint8_t* source, uint32_t size, int width,
                          int height, int components, int color_transform);
  int GetSourceOffset() override;
  int Rewind() override;
  const uint8_t* DecodeNextLine() override;
  void OnDownScale(int width, int height) override;
  virtual void Release() { delete this; }

 private:
  bool InitDecompress();
  void DestroyDecompress();

  std::jmp_buf jump_;
  jpeg_decompress_struct cinfo_;
  JpegErrorManager err_;
  EndMarkedSource src_;
  // Borrowed from the caller and never freed here.
  const uint8_t* source_ = nullptr;
  uint32_t source_size_ = 0;
  // Data not ending in FF D9 are read with their last two bytes replaced by it.
  bool end_replaced_ = false;
  // One output row of pitch_ bytes, reused by every DecodeNextLine call and freed by the
  // destructor.
  uint8_t* line_ = nullptr;
  // Set once jpeg_start_decompress succeeds, so Rewind knows the record must be rebuilt before
  // restarting.
  bool started_ = false;
  // Starts as the caller's color_transform and is forced to 1 by an Adobe marker.
  int transform_ = 0;
  // The scale denominator read from the header; Rewind multiplies it by down_scale_.
  unsigned int base_denominator_ = 1;
  // One of 1, 2, 4 or 8, from DownScaleFactor.
  int down_scale_ = 1;
  // Whether cinfo_ holds a live libjpeg record that must be destroyed.
  bool created_ = false;
  // When set, every call goes to the provider with handle_ and cinfo_ is never used.
  ICodec_JpegProvider* provider_ = nullptr;
  void* handle_ = nullptr;
};

CCodec_JpegDecoder::~CCodec_JpegDecoder() {
  if (provider_) {
    if (handle_) provider_->DestroyDecoder(handle_);
  } else {
    DestroyDecompress();
  }
  QX_Free(line_, 0);
}

// Clearing both flags makes a repeat call do nothing and stops DecodeNextLine until Rewind
// succeeds again.
void CCodec_JpegDecoder::DestroyDecompress() {
  if (created_) jpeg_destroy_decompress(&cinfo_);
  created_ = false;
  started_ = false;
}

// Creates the record over the memory source and reads the header.
bool CCodec_JpegDecoder::InitDecompress() {
  SetUpErrors(&err_, &jump_);
  // This jump target only covers calls made within this frame; each later entry point arms its
  // own.
  if (setjmp(jump_) == -1) {
    DestroyDecompress();
    return false;
  }
  cinfo_.err = &err_.pub;
  jpeg_CreateDecompress(&cinfo_, 62, sizeof(jpeg_decompress_struct));
  created_ = true;
  // When end_replaced_, the body stops two bytes short and EndMarkedFill then serves FF D9;
  // otherwise end_given starts true, so the source just suspends at the end of the data.
  SetUpSource(&src_.pub, source_, end_replaced_ ? source_size_ - 2 : source_size_);
  src_.end_given = !end_replaced_;
  src_.pub.fill_input_buffer = EndMarkedFill;
  src_.pub.skip_input_data = EndMarkedSkip;
  cinfo_.src = &src_.pub;
  if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) {
    DestroyDecompress();
    return false;
  }
  if (cinfo_.saw_Adobe_marker) transform_ = 1;
  // Three components without a transform keep their stored colour space, so libjpeg converts
  // nothing.
  if (cinfo_.num_components == 3 && !transform_) cinfo_.out_color_space = cinfo_.jpeg_color_space;
  base_denominator_ = cinfo_.scale_denom;
  return true;
}

bool CCodec_JpegDecoder::Create(uint8_t* source, uint32_t size, int width, int height,
                                int components, int color_transform) {
  // Leading bytes before the first FF D8 are left out of the source.
  uint32_t start = size >= 2 ? FindStartOfImage(source, size) : 0;
  source += start;
  size -= start;
  // Data ending in, say, 00 12 is read as everything before those two bytes followed by FF D9.
  end_replaced_ = size >= 2 && (source[size - 2] != 0xFF || source[size - 1] != 0xD9);
  source_ = source;
  source_size_ = size;
  transform_ = color_transform;
  if (!InitDecompress()) return false;
  width_ = static_cast<int>(cinfo_.image_width);
  height_ = static_cast<int>(cinfo_.image_height);
  output_width_ = width;
  output_height_ = height;
  // Fails when the stream has fewer components or is narrower than the caller expects.
  if (cinfo_.num_components < components || width_ < width) return false;
  components_ = cinfo_.num_components;
  bits_per_component_ = 8;
  // The pitch follows the full width until OnDownScale recomputes it for a smaller output.
  pitch_ = AlignedPitch(width_, components_);
  if (pitch_ <= 0) return false;
  line_ = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(pitch_), 1, QX_ALLOC_QUIET));
  return line_ != nullptr;
}

// Here the sizes come from the caller rather than a header, and the call fails only when the
// provider gives no handle or the pitch overflows int.
bool CCodec_JpegDecoder::CreateWithProvider(ICodec_JpegProvider* provider, uint8_t* source,
                                            uint32_t size, int width, int height, int components,
                                            int color_transform) {
  provider_ = provider;
  handle_ = provider->CreateDecoder(source, size, width, height, components, color_transform);
  if (!handle_) return false;
  width_ = output_width_ = width;
  height_ = output_height_ = height;
  components_ = components;
  bits_per_component_ = 8;
  pitch_ = AlignedPitch(width, components);
  return pitch_ >= 0;
}

// The provider hears every request, even one that keeps the current factor.
void CCodec_JpegDecoder::OnDownScale(int width, int height) {
  int factor = DownScaleFactor(width_, height_, width, height);
  if (provider_) {
    provider_->DownScale(handle_, width, height);
  }
  if (factor == down_scale_) return;
  down_scale_ = factor;
  // Rounds up, so a width of 1001 at factor 4 gives 251.
  output_width_ = (width_ + factor - 1) / factor;
  output_height_ = (height_ + factor - 1) / factor;
  pitch_ = AlignedPitch(output_width_, components_);
  next_line_ = -1;
}

int CCodec_JpegDecoder::Rewind() {
  if (provider_) return provider_->Rewind(handle_);
  // A record that has already started, or does not exist, is replaced by a fresh one, which reads
  // the header again from the start of the data.
  if (started_ || !created_) {
    DestroyDecompress();
    if (!InitDecompress()) return 0;
  }
  // Armed again because the jump target set in InitDecompress belongs to a frame that has
  // returned.
  if (setjmp(jump_) == -1) {
    DestroyDecompress();
    return 0;
  }
  // A header denominator of 1 with down_scale_ 4 asks libjpeg for a 1/4-scale output.
  cinfo_.scale_denom = base_denominator_ * static_cast<unsigned int>(down_scale_);
  if (!jpeg_start_decompress(&cinfo_)) return 0;
  // line_ was sized from width_, so a wider output row would not fit.
  if (static_cast<int>(cinfo_.output_width) > width_) return 0;
  started_ = true;
  return 1;
}

// Returns line_ itself, which the next call overwrites.
const uint8_t* CCodec_JpegDecoder::DecodeNextLine() {
  if (provider_) return provider_->DecodeNextLine(handle_);
  if (!created_ || !started_) return nullptr;
  if (setjmp(jump_) == -1) {
    DestroyDecompress();
    return nullptr;
  }
  JSAMPROW row = line_;
  // A suspension at the end of the data reads no line and yields nullptr.
  if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return nullptr;
  return line_;
}

int CCodec_JpegDecoder::GetSourceOffset() {
  if (provider_) return provider_->GetSourceOffset(handle_);
  if (!created_) return static_cast<int>(source_size_);
  // Counts the bytes served so far. With 100 bytes whose end was replaced, the body is 98; once FF
  // D9 is being served with one byte left, the offset is 100 - 1 = 99.
  const uint32_t served = src_.end_given ? source_size_ : source_size_ - 2;
  return static_cast<int>(served - src_.pub.bytes_in_buffer);
}

// The memory destination of Encode: one buffer that grows when a line does not fit.
struct EncodeState {
  std::jmp_buf jump;
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  jpeg_destination_mgr dest;
  uint8_t* buffer;
  size_t capacity;
  // row holds one converted scanline, and marker is a 65535-byte scratch area for building APP
  // markers.
  uint8_t* row;
  uint8_t* marker;
};

void DestinationInit(j_compress_ptr) {}
// Returning FALSE makes jpeg_write_scanlines return 0, and EncodeWith then grows the buffer and
// tries again.
boolean DestinationEmpty(j_compress_ptr) { return FALSE; }
void DestinationTerm(j_compress_ptr) {}

// Moves the destination into a buffer 1 MiB larger; false when that cannot be had.
bool GrowDestination(EncodeState* state) {
  // Bytes written so far, kept at the same offset in the grown buffer.
  size_t written = state->capacity - state->dest.free_in_buffer;
  // Refuses growth that would take the buffer past QX_MAX_ARRAY_BYTES.
  if (state->capacity > QX_MAX_ARRAY_BYTES - kEncodeGrowth) return false;
  uint8_t* grown = static_cast<uint8_t*>(
      QX_Reallocate(state->buffer, state->capacity + kEncodeGrowth, QX_ALLOC_QUIET));
  if (!grown) return false;
  std::memset(grown + state->capacity, 0, kEncodeGrowth);
  state->buffer = grown;
  state->capacity += kEncodeGrowth;
  state->dest.next_output_byte = grown + written;
  state->dest.free_in_buffer = state->capacity - written;
  return true;
}

// Writes full chunks, then one chunk with the remainder. 100000 bytes give two markers, 65519 and
// 34481 bytes, numbered 1 and 2 of 2.
void WriteIccMarkers(EncodeState* state, const uint8_t* icc_data, uint32_t icc_size) {
  uint32_t full = icc_size / kIccChunkBytes;
  // A profile that would need more than 255 chunks is not written, since sequence and count must
  // each fit one byte.
  if (full >= 255) return;
  uint32_t count = full + 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bytes = i < full ? kIccChunkBytes : icc_size - full * kIccChunkBytes;
    std::memcpy(state->marker, kIccTag, 12);
    state->marker[12] = static_cast<uint8_t>(i + 1);
    state->marker[13] = static_cast<uint8_t>(count);
    if (bytes) std::memcpy(state->marker + 14, icc_data + i * kIccChunkBytes, bytes);
    jpeg_write_marker(&state->cinfo, JPEG_APP0 + 2, state->marker, 14 + bytes);
  }
}

// Each chunk carries its own EXIF tag; 70000 bytes become markers of 65527 and 4473 payload bytes.
void WriteExifMarkers(EncodeState* state, const uint8_t* exif, uint32_t size) {
  for (uint32_t offset = 0; offset < size;) {
    uint32_t bytes = size - offset < kExifChunkBytes ? size - offset : kExifChunkBytes;
    std::memcpy(state->marker, kExifTag, 6);
    std::memcpy(state->marker + 6, exif + offset, bytes);
    jpeg_write_marker(&state->cinfo, JPEG_APP0 + 1, state->marker, 6 + bytes);
    offset += bytes;
  }
}

// Writes the APP3 layout that ReadAttributes parses, with the author capped at 255 bytes and the
// marker length + 22 bytes long.
void WriteAuthorMarker(EncodeState* state, const CCodec_ImageAttributes* attributes) {
  int length = attributes->author.GetLength();
  if (length > 255) length = 255;
  state->marker[0] = static_cast<uint8_t>(length);
  if (length) std::memcpy(state->marker + 1, attributes->author.GetBytes(), length);
  state->marker[length + 1] = 20;
  std::memcpy(state->marker + length + 2, attributes->date_time, 20);
  jpeg_write_marker(&state->cinfo, JPEG_APP0 + 3, state->marker,
                    static_cast<unsigned int>(length + 22));
}

// Grey rows are copied as they are; three-component rows swap the first and third byte of each
// pixel, stepping by the source's bytes per pixel; four-component rows invert every byte.
void ConvertRow(const CQX_DIBSource* bitmap, int y, int components, uint8_t* row) {
  const uint8_t* source = bitmap->GetScanline(y);
  int width = bitmap->GetWidth();
  if (components == 1) {
    std::memcpy(row, source, static_cast<size_t>(width));
  } else if (components == 3) {
    int step = bitmap->GetBPP() / 8;
    for (int x = 0; x < width; ++x, source += step) {
      row[x * 3] = source[2];
      row[x * 3 + 1] = source[1];
      row[x * 3 + 2] = source[0];
    }
  } else {
    for (int i = 0; i < width * 4; ++i) row[i] = static_cast<uint8_t>(~source[i]);
  }
}

// Returns 1 with out_size set, or 0 after any libjpeg error or when the buffer cannot grow; the
// caller owns the buffer either way.
int EncodeWith(EncodeState* state, const CQX_DIBSource* bitmap, int components, int quality,
               const uint8_t* icc_data, uint32_t icc_size, const CCodec_ImageAttributes* attributes,
               uint32_t* out_size) {
  SetUpErrors(&state->err, &state->jump);
  if (setjmp(state->jump) == -1) {
    jpeg_destroy_compress(&state->cinfo);
    return 0;
  }
  jpeg_compress_struct& cinfo = state->cinfo;
  cinfo.err = &state->err.pub;
  jpeg_CreateCompress(&cinfo, 62, sizeof(jpeg_compress_struct));
  state->dest.init_destination = DestinationInit;
  state->dest.empty_output_buffer = DestinationEmpty;
  state->dest.term_destination = DestinationTerm;
  state->dest.next_output_byte = state->buffer;
  state->dest.free_in_buffer = state->capacity;
  cinfo.dest = &state->dest;
  cinfo.image_width = static_cast<JDIMENSION>(bitmap->GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap->GetHeight());
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 4 ? JCS_CMYK : JCS_RGB);
  jpeg_set_defaults(&cinfo);
  // jpeg_set_defaults already applies quality 75, so only other values are set.
  if (quality != 75) jpeg_set_quality(&cinfo, quality, TRUE);
  if (attributes) {
    // Out-of-range attribute values leave libjpeg's defaults in place.
    if (attributes->resolution_unit >= 0 && attributes->resolution_unit <= 2)
      cinfo.density_unit = static_cast<UINT8>(attributes->resolution_unit);
    if (attributes->x_resolution > 0 && attributes->x_resolution <= 0xFFFF)
      cinfo.X_density = static_cast<UINT16>(attributes->x_resolution);
    if (attributes->y_resolution > 0 && attributes->y_resolution <= 0xFFFF)
      cinfo.Y_density = static_cast<UINT16>(attributes->y_resolution);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Markers go between jpeg_start_compress and the first scanline, the only point where libjpeg
  // takes them.
  if (icc_data && icc_size) WriteIccMarkers(state, icc_data, icc_size);
  if (attributes && attributes->exif && attributes->exif->GetRawSize()) {
    WriteExifMarkers(state, attributes->exif->GetRawBytes(), attributes->exif->GetRawSize());
  }
  if (attributes) WriteAuthorMarker(state, attributes);
  int height = bitmap->GetHeight();
  for (int y = 0; y < height;) {
    // A row is converted only when libjpeg is ready for it, so a retry after growing the buffer
    // resends the same converted row.
    if (cinfo.next_scanline == static_cast<JDIMENSION>(y))
      ConvertRow(bitmap, y, components, state->row);
    JSAMPROW row = state->row;
    if (jpeg_write_scanlines(&cinfo, &row, 1) == 1) {
      ++y;
    } else if (!GrowDestination(state)) {
      jpeg_destroy_compress(&cinfo);
      return 0;
    }
  }
  // The trailer cannot suspend: it needs room of its own.
  if (state->dest.free_in_buffer < 4096 && !GrowDestination(state)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_finish_compress(&cinfo);
  *out_size = static_cast<uint32_t>(state->capacity - state->dest.free_in_buffer);
  jpeg_destroy_compress(&cinfo);
  return 1;
}

}  // namespace

ICodec_ScanlineDecoder* CCodec_JpegModule::CreateDecoder(uint8_t* source, uint32_t size, int width,
                                                         int height, int components,
                                                         int color_transform) {
  // Empty input gives no decoder, and a failed setup frees the decoder before returning.
  if (!source || size == 0) return nullptr;
  CCodec_JpegDecoder* decoder = new CCodec_JpegDecoder;
  if (!decoder) return nullptr;
  bool ok = provider_ ? decoder->CreateWithProvider(provider_, source, size, width, height,
                                                    components, color_transform)
                      : decoder->Create(source, size, width, height, components, color_transform);
  if (!ok) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

int CCodec_JpegModule::LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height,
                                int* components, int* bits_per_component, int* color_transform,
                                uint8_t** icc_data, uint32_t* icc_size,
                                CCodec_ImageAttributes* attributes) {
  if (provider_) {
    return provider_->LoadInfo(source, size, width, height, components, bits_per_component,
                               color_transform, icc_data, icc_size, attributes);
  }
  // The ICC outputs are cleared before any check, so every failure returns them null and 0.
  if (icc_data) *icc_data = nullptr;
  if (icc_size) *icc_size = 0;
  if (!source || size == 0) return 0;
  uint32_t start = FindStartOfImage(source, size);
  // The libjpeg state lives on the heap and is released on every path before returning.
  InfoState* state =
      static_cast<InfoState*>(QX_AllocateArray(1, sizeof(InfoState), QX_ALLOC_QUIET));
  if (!state) return 0;
  SetUpErrors(&state->err, &state->jump);
  SetUpSource(&state->src, source + start, size - start);
  int result = LoadInfoWith(state, width, height, components, bits_per_component, color_transform,
                            icc_data, icc_size, attributes);
  QX_Free(state, 0);
  return result;
}

int CCodec_JpegModule::Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                              int quality, const uint8_t* icc_data, uint32_t icc_size,
                              const CCodec_ImageAttributes* attributes) {
  if (provider_) {
    return provider_->Encode(bitmap, out_buffer, out_size, quality, icc_data, icc_size, attributes);
  }
  *out_buffer = nullptr;
  *out_size = 0;
  // Only 8-bit and wider bitmaps without a palette are encoded; 8 bpp becomes grey, CMYK becomes 4
  // components and anything else RGB.
  if (!bitmap || bitmap->GetBPP() < 8 || bitmap->GetPalette()) return 0;
  int width = bitmap->GetWidth();
  int height = bitmap->GetHeight();
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return 0;
  int components = bitmap->GetBPP() == 8 ? 1 : (bitmap->IsCmykImage() ? 4 : 3);
  if (components == 4 && bitmap->GetBPP() < 32) return 0;

  EncodeState* state =
      static_cast<EncodeState*>(QX_AllocateArray(1, sizeof(EncodeState), QX_ALLOC_QUIET));
  if (!state) return 0;
  // The first buffer is the raw image size plus ICC room, or 1024 bytes. A 100 x 50 RGB bitmap
  // without ICC asks for 15000 + 1024 = 16024 bytes.
  uint64_t wanted = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                        static_cast<uint64_t>(components) +
                    (icc_data && icc_size ? static_cast<uint64_t>(icc_size) + 5614 : 1024);
  // Markers cannot suspend, so the first buffer also holds the EXIF and author markers.
  if (attributes) {
    uint64_t exif_size = attributes->exif ? attributes->exif->GetRawSize() : 0;
    // Adds the EXIF bytes, header room for each EXIF chunk and room for the author marker.
    wanted += exif_size + (exif_size / kExifChunkBytes + 1) * 10 + 256 + 26;
  }
  if (wanted > QX_MAX_ARRAY_BYTES) wanted = QX_MAX_ARRAY_BYTES;
  size_t capacity = static_cast<size_t>(wanted);
  uint8_t* buffer = nullptr;
  // Halving stops at a size too small for the headers; then there is nothing to encode into.
  while (capacity >= 1024) {
    buffer = static_cast<uint8_t*>(QX_AllocateArray(capacity, 1, QX_ALLOC_QUIET));
    if (buffer) break;
    // Halves until an allocation succeeds, so 16024 tries 8012, 4006, 2003 and 1001, stopping once
    // it drops below 1024.
    capacity /= 2;
  }
  state->buffer = buffer;
  state->capacity = buffer ? capacity : 0;
  state->row = static_cast<uint8_t*>(
      QX_AllocateArray(static_cast<size_t>(width) * components, 1, QX_ALLOC_QUIET));
  state->marker = static_cast<uint8_t*>(QX_AllocateArray(65535, 1, QX_ALLOC_QUIET));
  int result = 0;
  if (buffer && state->row && state->marker) {
    std::memset(buffer, 0, capacity);
    result =
        EncodeWith(state, bitmap, components, quality, icc_data, icc_size, attributes, out_size);
  }
  // On success the caller owns the buffer; on failure it is freed and out_size returns to 0.
  if (result) {
    *out_buffer = state->buffer;
  } else {
    QX_Free(state->buffer, 0);
    *out_size = 0;
  }
  QX_Free(state->row, 0);
  QX_Free(state->marker, 0);
  QX_Free(state, 0);
  return result;
}

void* CCodec_JpegModule::StartProgressive() {
  if (provider_) return provider_->StartProgressive();
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(
      QX_AllocateArray(1, sizeof(CCodec_JpegContext), QX_ALLOC_QUIET));
  if (!context) return nullptr;
  // Zeroing leaves no pending skip and failed false.
  std::memset(static_cast<void*>(context), 0, sizeof(CCodec_JpegContext));
  context->allocate = Codec_AllocateBlock;
  context->free = Codec_FreeBlock;
  SetUpErrors(&context->err, &context->jump);
  // The source starts empty; InputData supplies each block.
  SetUpSource(&context->src, nullptr, 0);
  context->src.skip_input_data = PushSourceSkip;
  // If creating the libjpeg record fails, the record is freed and no handle is returned.
  if (setjmp(context->jump) == -1) {
    context->free(context);
    return nullptr;
  }
  context->cinfo.err = &context->err.pub;
  jpeg_CreateDecompress(&context->cinfo, 62, sizeof(jpeg_decompress_struct));
  context->cinfo.src = &context->src;
  return context;
}

void CCodec_JpegModule::FinishProgressive(void* handle) {
  if (provider_) {
    provider_->FinishProgressive(handle);
    return;
  }
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context) return;
  jpeg_destroy_decompress(&context->cinfo);
  context->free(context);
}

// Each block replaces the source outright, so bytes libjpeg has not read from the previous block
// drop out of view; GetAvailInput reports them beforehand.
void CCodec_JpegModule::InputData(void* handle, const uint8_t* data, uint32_t size) {
  if (provider_) {
    provider_->InputData(handle, data, size);
    return;
  }
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context) return;
  if (context->skip_pending) {
    // A pending skip eats whole blocks first. With 15 pending, a 10-byte block leaves 5 pending
    // and feeds nothing; a 20-byte block feeds its last 5 bytes.
    if (size <= context->skip_pending) {
      context->skip_pending -= size;
      return;
    }
    data += context->skip_pending;
    size -= static_cast<uint32_t>(context->skip_pending);
    context->skip_pending = 0;
  }
  context->src.next_input_byte = data;
  context->src.bytes_in_buffer = size;
}

// Returns 0 once the header is read, 2 when more input is needed, and 1 on error or for a missing
// or failed context.
int CCodec_JpegModule::ReadHeader(void* handle, int* width, int* height, int* components,
                                  CCodec_ImageAttributes* attributes) {
  if (provider_) return provider_->ReadHeader(handle, width, height, components, attributes);
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context || context->failed) return 1;
  if (setjmp(context->jump) == -1) return FailContext(context, 1);
  if (attributes) {
    jpeg_save_markers(&context->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&context->cinfo, JPEG_APP0 + 3, 0xFFFF);
  }
  int result = jpeg_read_header(&context->cinfo, TRUE);
  if (result == JPEG_SUSPENDED) return 2;
  if (result != JPEG_HEADER_OK) return 1;
  *width = static_cast<int>(context->cinfo.image_width);
  *height = static_cast<int>(context->cinfo.image_height);
  *components = context->cinfo.num_components;
  if (attributes) ReadAttributes(&context->cinfo, attributes);
  return 0;
}

int CCodec_JpegModule::StartScanline(void* handle, int down_scale) {
  if (provider_) return provider_->StartScanline(handle, down_scale);
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context || context->failed) return 0;
  if (setjmp(context->jump) == -1) return FailContext(context, 0);
  // down_scale is used directly as the libjpeg denominator; the result is 0 while start-up is
  // suspended for more input.
  context->cinfo.scale_denom = static_cast<unsigned int>(down_scale);
  return jpeg_start_decompress(&context->cinfo);
}

int CCodec_JpegModule::ReadScanline(void* handle, uint8_t* destination) {
  if (provider_) return provider_->ReadScanline(handle, destination);
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context || context->failed) return 0;
  if (setjmp(context->jump) == -1) return FailContext(context, 0);
  JSAMPROW row = destination;
  // Returns 1 only when a full line was written to destination.
  return jpeg_read_scanlines(&context->cinfo, &row, 1) == 1;
}

uint32_t CCodec_JpegModule::GetAvailInput(void* handle, const uint8_t** avail) {
  if (provider_) return provider_->GetAvailInput(handle, avail);
  CCodec_JpegContext* context = static_cast<CCodec_JpegContext*>(handle);
  if (!context) {
    if (avail) *avail = nullptr;
    return 0;
  }
  // These are the unread bytes of the current block, for a caller to keep before InputData
  // replaces them.
  uint32_t left = static_cast<uint32_t>(context->src.bytes_in_buffer);
  if (avail) *avail = left ? context->src.next_input_byte : nullptr;
  return left;
}
