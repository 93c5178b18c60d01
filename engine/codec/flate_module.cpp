/*
 * FlateDecode and LZWDecode run here either as one-shot calls or through a line-by-line decoder,
 * alongside zlib compression with an optional predictor and a deflate stream driven by the caller.
 * One-shot inflate grows a single buffer for sources under kStep bytes and uses pooled chunks for
 * larger ones. DecodeFlateOrLzw then undoes the predictor on the whole result. LZW runs its
 * decoder twice, the first pass only to count output. All zlib memory comes from QX_AllocateArray
 * and QX_Free. The scanline decoder returns null lines until Rewind creates its inflate stream.
 */
#include "codec/flate_module.h"

#include <zlib.h>

#include <cstring>

#include "base/raw_array.h"
#include "codec/lzw_decoder.h"

namespace {

// Sources shorter than this go to the single growing buffer, which grows by this many bytes per
// pass by default.
constexpr uint32_t kStep = 10240;
// Cap on the first buffer, which is also the chunk size for large sources.
constexpr uint32_t kMaxFirstBuffer = 10000000;
// Largest output accepted, so every size fits a positive int32 and the uint32 out_size.
constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

// Routes zlib's internal state through the same allocator as every other block here.
voidpf ZlibAllocate(voidpf /*opaque*/, uInt items, uInt size) {
  return QX_AllocateArray(items, size, 0);
}

void ZlibFree(voidpf /*opaque*/, voidpf block) { QX_Free(block, 0); }

z_stream* NewZStream() {
  auto* stream = static_cast<z_stream*>(QX_AllocateArray(1, sizeof(z_stream), 0));
  if (!stream) return nullptr;
  // Clearing the struct leaves opaque and the stream pointers null before inflateInit or
  // deflateInit reads them.
  std::memset(stream, 0, sizeof(z_stream));
  stream->zalloc = ZlibAllocate;
  stream->zfree = ZlibFree;
  return stream;
}

z_stream* InflateCreate(const uint8_t* source, uint32_t size) {
  z_stream* stream = NewZStream();
  if (!stream) return nullptr;
  if (inflateInit(stream) != Z_OK) {
    QX_Free(stream, 0);
    return nullptr;
  }
  // zlib does not write through next_in; the cast only fits its field type.
  stream->next_in = const_cast<Bytef*>(source);
  stream->avail_in = size;
  return stream;
}

void InflateDestroy(z_stream* stream) {
  if (!stream) return;
  inflateEnd(stream);
  QX_Free(stream, 0);
}

// Inflates into dest; whatever inflate leaves unwritten is zeroed. Returns zlib's result.
int InflateOutput(z_stream* stream, uint8_t* dest, uint32_t size, uint32_t* written) {
  stream->next_out = dest;
  stream->avail_out = size;
  // Z_SYNC_FLUSH asks inflate to deliver all the output it can into this window.
  int result = inflate(stream, Z_SYNC_FLUSH);
  uint32_t done = size - stream->avail_out;
  // With avail_out at 0 the memset does nothing; otherwise a short or damaged stream still leaves
  // every byte of dest defined.
  std::memset(dest + done, 0, stream->avail_out);
  if (written) *written = done;
  return result;
}

// Clears both outputs and returns false; callers free their own blocks before calling it.
bool FreeAndFail(uint8_t** out_buffer, uint32_t* out_size) {
  *out_buffer = nullptr;
  *out_size = 0;
  return false;
}

// Grows one buffer while inflate fills it (sources below 10240 bytes).
bool InflateSingleBuffer(z_stream* stream, uint32_t source_size, uint32_t first, uint32_t step,
                         bool have_estimate, uint8_t** out_buffer, uint32_t* out_size) {
  uint64_t capacity = first;
  auto* buffer = static_cast<uint8_t*>(QX_AllocateArray(capacity + 1, 1, 0));
  if (!buffer) return FreeAndFail(out_buffer, out_size);
  // The byte past capacity is zeroed so the buffer stays terminated even when inflate fills it.
  buffer[capacity] = 0;
  uint64_t used = 0;
  for (;;) {
    uint32_t written = 0;
    int result =
        InflateOutput(stream, buffer + used, static_cast<uint32_t>(capacity - used), &written);
    used += written;
    // Only a window filled to the end with Z_OK can be followed by more output; Z_STREAM_END, an
    // error or a partly empty window ends the loop.
    if (result != Z_OK || stream->avail_out != 0) break;
    uint64_t grown = capacity + step;
    // With a caller estimate, growth stays at step bytes per pass.
    if (!have_estimate && stream->total_in > 0) {
      // Guess from the ratio so far, capped at 32 times the source.
      uint64_t ratio = (stream->total_out + stream->total_in - 1) / stream->total_in;
      uint64_t bound = static_cast<uint64_t>(source_size) * ratio;
      uint64_t cap = static_cast<uint64_t>(source_size) * 32;
      grown += bound < cap ? bound : cap;
    }
    // Refused before realloc, so grown + 1 never exceeds kMaxBlock + 1.
    if (grown >= kMaxBlock) {
      QX_Free(buffer, 0);
      return FreeAndFail(out_buffer, out_size);
    }
    auto* bigger = static_cast<uint8_t*>(QX_ReallocateArray(buffer, grown + 1, 1, 0));
    if (!bigger) {
      QX_Free(buffer, 0);
      return FreeAndFail(out_buffer, out_size);
    }
    buffer = bigger;
    capacity = grown;
    buffer[capacity] = 0;
  }
  // Shrinks only when over half is unused; if the shrink fails the larger block is still valid and
  // kept.
  if (used < capacity / 2) {
    auto* smaller = static_cast<uint8_t*>(QX_ReallocateArray(buffer, used + 1, 1, 0));
    if (smaller) buffer = smaller;
  }
  // used never exceeds capacity, and each allocation has one byte more than capacity, so this
  // index is in range.
  buffer[used] = 0;
  *out_buffer = buffer;
  *out_size = static_cast<uint32_t>(used);
  return true;
}

// Inflates into chunks of the first buffer's size and joins them (sources of 10240 bytes or more).
// Chunks come from and go back to the module's pool, so that a large stream does not fault fresh
// pages in on every decode; a lone chunk is handed to the caller as its result.
bool InflateChunks(z_stream* stream, uint32_t chunk_size, CCodec_FlateChunkPool* pool,
                   uint8_t** out_buffer, uint32_t* out_size) {
  CQX_TypedArray<uint8_t*> chunks;
  auto release_all = [&chunks, pool, chunk_size]() {
    for (int i = 0; i < chunks.GetSize(); ++i) pool->Give(chunks[i], chunk_size);
    chunks.RemoveAll();
  };
  uint64_t total = 0;
  uint32_t last_used = 0;
  for (;;) {
    uint8_t* chunk = pool->Take(chunk_size);
    if (!chunk) {
      release_all();
      return FreeAndFail(out_buffer, out_size);
    }
    // Pooled chunks come back with old contents, so the spare byte is reset.
    chunk[chunk_size] = 0;
    if (!chunks.Add(chunk)) {
      // A chunk that could not be recorded is not seen by release_all, so it goes back to the pool
      // here.
      pool->Give(chunk, chunk_size);
      release_all();
      return FreeAndFail(out_buffer, out_size);
    }
    uint32_t written = 0;
    int result = InflateOutput(stream, chunk, chunk_size, &written);
    total += written;
    last_used = written;
    // Checked after each chunk, so a stream that keeps producing stops as soon as the total passes
    // kMaxBlock.
    if (total > kMaxBlock) {
      release_all();
      return FreeAndFail(out_buffer, out_size);
    }
    // Another chunk is taken only after a chunk filled completely with Z_OK, so every chunk but
    // the last is full.
    if (result != Z_OK || stream->avail_out != 0) break;
  }
  // A lone chunk becomes the result itself and is not given back; the pool allows freeing it with
  // QX_Free.
  if (chunks.GetSize() == 1) {
    chunks[0][last_used] = 0;
    *out_buffer = chunks[0];
    *out_size = last_used;
    return true;
  }
  auto* joined = static_cast<uint8_t*>(QX_AllocateArray(total ? total : 1, 1, 0));
  if (!joined) {
    release_all();
    return FreeAndFail(out_buffer, out_size);
  }
  uint64_t pos = 0;
  for (int i = 0; i < chunks.GetSize(); ++i) {
    // Example: chunk_size 10,000,000 and total 23,000,000 copy two full chunks and then last_used
    // 3,000,000.
    uint32_t bytes = i + 1 == chunks.GetSize() ? last_used : chunk_size;
    std::memcpy(joined + pos, chunks[i], bytes);
    pos += bytes;
  }
  release_all();
  *out_buffer = joined;
  *out_size = static_cast<uint32_t>(total);
  return true;
}

uint32_t FlateDecodeOneShot(const uint8_t* source, uint32_t size, uint32_t estimated_size,
                            CCodec_FlateChunkPool* pool, uint8_t** out_buffer, uint32_t* out_size) {
  // First buffer size: the caller's estimate, else twice the source. Example: a 50,000-byte source
  // with no estimate starts at 100,000. A 6,000,000-byte one would want 12,000,000, so it is
  // clamped to 10,000,000, which is also the chunk size on the large path.
  uint32_t step = kStep;
  uint64_t first;
  if (estimated_size == 0) {
    first = static_cast<uint64_t>(size) * 2;
    if (size >= kStep) step = size;
  } else {
    first = estimated_size;
  }
  if (first > kMaxFirstBuffer) {
    first = kMaxFirstBuffer;
    step = kMaxFirstBuffer;
  }
  // An empty source with no estimate would give zero; one byte keeps the allocation and the chunk
  // size nonzero.
  if (first == 0) first = 1;
  z_stream* stream = InflateCreate(source, size);
  if (!stream) {
    FreeAndFail(out_buffer, out_size);
    return 0;
  }
  bool ok = size < kStep
                ? InflateSingleBuffer(stream, size, static_cast<uint32_t>(first), step,
                                      estimated_size != 0, out_buffer, out_size)
                : InflateChunks(stream, static_cast<uint32_t>(first), pool, out_buffer, out_size);
  // Read before the stream is destroyed; a failed decode reports 0 whatever was consumed.
  uint32_t consumed = static_cast<uint32_t>(stream->total_in);
  InflateDestroy(stream);
  return ok ? consumed : 0;
}

uint32_t LzwDecodeOneShot(const uint8_t* source, uint32_t size, bool early_change,
                          uint8_t** out_buffer, uint32_t* out_size) {
  *out_buffer = nullptr;
  *out_size = 0;
  // The first decoder only counts, writing nothing and given an unlimited budget; the second
  // decodes into a buffer of exactly that size, so no growing is needed.
  auto* counter = new CCodec_LzwDecoder(source, size, early_change);
  if (!counter) return kCodecLzwFailed;
  bool counted = counter->Decode(nullptr, ~uint64_t{0});
  uint64_t count = counter->output_size();
  delete counter;
  // Empty, failed and oversized output all give kCodecLzwFailed.
  if (!counted || count == 0 || count >= kMaxBlock) return kCodecLzwFailed;
  auto* buffer = static_cast<uint8_t*>(QX_AllocateArray(count + 1, 1, 0));
  if (!buffer) return kCodecLzwFailed;
  buffer[count] = 0;
  auto* decoder = new CCodec_LzwDecoder(source, size, early_change);
  if (!decoder || !decoder->Decode(buffer, count)) {
    delete decoder;
    QX_Free(buffer, 0);
    return kCodecLzwFailed;
  }
  // The return is the source bytes the second run consumed, and out_size is its output size.
  uint32_t consumed = decoder->source_consumed();
  *out_size = static_cast<uint32_t>(decoder->output_size());
  delete decoder;
  *out_buffer = buffer;
  return consumed;
}

}  // namespace

uint32_t CCodec_FlateModule::DecodeFlateOrLzw(bool lzw, const uint8_t* source, uint32_t size,
                                              bool early_change, int predictor, int colors,
                                              int bits, int columns, uint32_t estimated_size,
                                              uint8_t** out_buffer, uint32_t* out_size) {
  // Failure reads as 0 for Flate and kCodecLzwFailed for LZW, matching what each one-shot path
  // returns.
  if (!out_buffer || !out_size) return lzw ? kCodecLzwFailed : 0;
  *out_buffer = nullptr;
  *out_size = 0;
  if (!source && size) return lzw ? kCodecLzwFailed : 0;
  uint32_t consumed =
      lzw ? LzwDecodeOneShot(source, size, early_change, out_buffer, out_size)
          : FlateDecodeOneShot(source, size, estimated_size, &chunk_pool_, out_buffer, out_size);
  // A null buffer means decoding failed, and the path's own failure value passes through
  // unchanged.
  if (!*out_buffer) return consumed;
  codec::PredictorKind kind = codec::PredictorFromParameter(predictor);
  // The predictor is undone over the whole buffer, and out_size is passed so the undone length can
  // replace it.
  if (!codec::UndoPredictor(kind, *out_buffer, out_size, colors, bits, columns)) {
    // Predictor parameters that describe no row cannot be undone: the data is unusable.
    QX_Free(*out_buffer, 0);
    *out_buffer = nullptr;
    *out_size = 0;
    return lzw ? kCodecLzwFailed : 0;
  }
  return consumed;
}

int CCodec_FlateModule::Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                               uint32_t* out_size) {
  if (!out_buffer || !out_size) return 0;
  *out_buffer = nullptr;
  *out_size = 0;
  if (!source && size) return 0;
  // The larger of this reserve and compressBound is used. Example: 100,000 bytes gives 100,112
  // against zlib's bound of 100,043.
  uint64_t capacity = static_cast<uint64_t>(size) + size / 1000 + 12;
  uint64_t bound = compressBound(size);
  if (capacity < bound) capacity = bound;
  if (capacity > kMaxBlock) return 0;
  auto* buffer = static_cast<uint8_t*>(QX_AllocateArray(capacity, 1, 0));
  if (!buffer) return 0;
  // Goes in as the capacity and comes back as the compressed length.
  uLongf written = static_cast<uLongf>(capacity);
  // A failed compress leaves the buffer unfinished: report it instead of handing it out.
  if (compress(buffer, &written, source, size) != Z_OK) {
    QX_Free(buffer, 0);
    return 0;
  }
  *out_buffer = buffer;
  *out_size = static_cast<uint32_t>(written);
  return 1;
}

int CCodec_FlateModule::EncodeWithPredictor(const uint8_t* source, uint32_t size, int predictor,
                                            int colors, int bits, int columns, uint8_t** out_buffer,
                                            uint32_t* out_size) {
  codec::PredictorKind kind = codec::PredictorFromParameter(predictor);
  // With no predictor or nothing to filter this is plain Encode.
  if (kind == codec::PredictorKind::kNone || size == 0)
    return Encode(source, size, out_buffer, out_size);
  if (!out_buffer || !out_size || !source) return 0;
  uint32_t row_size = codec::PredictorRowSize(colors, bits, columns);
  if (row_size == 0) return 0;
  // A partial last row still counts, and PNG adds one tag byte per row. Example: 1,000 bytes with
  // row_size 300 gives 4 rows and 1,004 filtered bytes.
  uint64_t rows = (static_cast<uint64_t>(size) + row_size - 1) / row_size;
  uint64_t filtered_size = kind == codec::PredictorKind::kPng ? size + rows : size;
  if (filtered_size > kMaxBlock) return 0;
  auto* filtered = static_cast<uint8_t*>(QX_AllocateArray(filtered_size, 1, 0));
  if (!filtered) return 0;
  // The tag is predictor minus 10 for predictors up to 14, so PNG predictors 10 to 14 give 0 to 4;
  // above 14 it is 0.
  const uint8_t tag = predictor <= 14 ? static_cast<uint8_t>(predictor - 10) : 0;
  codec::ApplyPredictor(kind, tag, source, size, row_size, colors, bits, filtered);
  int result = Encode(filtered, static_cast<uint32_t>(filtered_size), out_buffer, out_size);
  // The filtered copy is only compress's input and is freed whatever Encode returned.
  QX_Free(filtered, 0);
  return result;
}

void* CCodec_FlateModule::CreateDeflateStream() {
  z_stream* stream = NewZStream();
  if (!stream) return nullptr;
  // The handle is an opaque z_stream and must be released with DestroyDeflateStream.
  if (deflateInit(stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    QX_Free(stream, 0);
    return nullptr;
  }
  return stream;
}

void CCodec_FlateModule::SetDeflateInput(void* stream, const uint8_t* data, uint32_t size) {
  auto* z = static_cast<z_stream*>(stream);
  if (!z) return;
  // deflate reads data during later DeflateOutput calls, so it must stay valid until consumed.
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = size;
}

int CCodec_FlateModule::DeflateOutput(void* stream, uint8_t* block, uint32_t* size, bool finish) {
  auto* z = static_cast<z_stream*>(stream);
  if (!z || !block || !size) return Z_STREAM_ERROR;
  z->next_out = block;
  z->avail_out = *size;
  int result = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
  *size -= z->avail_out;
  return result;
}

uint32_t CCodec_FlateModule::GetDeflateAvailOut(void* stream) {
  auto* z = static_cast<z_stream*>(stream);
  return z ? z->avail_out : 0;
}

void CCodec_FlateModule::DestroyDeflateStream(void* stream) {
  auto* z = static_cast<z_stream*>(stream);
  if (!z) return;
  deflateEnd(z);
  QX_Free(z, 0);
}

ICodec_ScanlineDecoder* CCodec_FlateModule::CreateDecoder(const uint8_t* source, uint32_t size,
                                                          int width, int height, int components,
                                                          int bits_per_component, int predictor,
                                                          int colors, int bits, int columns) {
  auto* decoder = new CCodec_FlateScanlineDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(source, size, width, height, components, bits_per_component, predictor,
                       colors, bits, columns)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

CCodec_FlateScanlineDecoder::~CCodec_FlateScanlineDecoder() {
  InflateDestroy(static_cast<z_stream*>(inflate_));
  QX_Free(line_, 0);
  QX_Free(previous_row_, 0);
  QX_Free(input_row_, 0);
  QX_Free(work_row_, 0);
}

bool CCodec_FlateScanlineDecoder::Create(const uint8_t* source, uint32_t size, int width,
                                         int height, int components, int bits_per_component,
                                         int predictor, int colors, int bits, int columns) {
  if (!source) return false;
  const uint64_t row_bits = SetGeometry(width, height, components, bits_per_component);
  if (row_bits == 0) return false;
  source_ = source;
  source_size_ = size;
  // Example: a row_bits of 1,201 rounds up to a pitch of 151 bytes.
  uint64_t pitch = (row_bits + 7) / 8;
  if (pitch >= kMaxBlock) return false;
  pitch_ = static_cast<int>(pitch);
  line_ = static_cast<uint8_t*>(QX_AllocateArray(pitch, 1, 0));
  if (!line_) return false;
  predictor_ = codec::PredictorFromParameter(predictor);
  // Without a predictor no row buffers are needed; inflate writes straight into line_.
  if (predictor_ == codec::PredictorKind::kNone) return true;
  // If colors, bits or columns is zero, the predictor geometry falls back to the image's own
  // components, bits and width.
  if (static_cast<int64_t>(colors) * bits * columns == 0) {
    colors = components;
    bits = bits_per_component;
    columns = width;
  }
  colors_ = colors;
  bits_ = bits;
  columns_ = columns;
  row_size_ = codec::PredictorRowSize(colors, bits, columns);
  if (row_size_ == 0) return false;
  previous_row_ = static_cast<uint8_t*>(QX_AllocateArray(row_size_, 1, 0));
  // The extra byte holds the PNG filter tag that precedes each row.
  input_row_ = static_cast<uint8_t*>(QX_AllocateArray(row_size_ + 1u, 1, 0));
  work_row_ = static_cast<uint8_t*>(QX_AllocateArray(row_size_, 1, 0));
  if (!previous_row_ || !input_row_ || !work_row_) return false;
  // PNG filters read the row above, so the first row sees zeros.
  std::memset(previous_row_, 0, row_size_);
  return true;
}

int CCodec_FlateScanlineDecoder::GetSourceOffset() {
  auto* z = static_cast<z_stream*>(inflate_);
  // Source bytes inflate has read so far, 0 before Rewind.
  return z ? static_cast<int>(z->total_in) : 0;
}

int CCodec_FlateScanlineDecoder::Rewind() {
  InflateDestroy(static_cast<z_stream*>(inflate_));
  inflate_ = InflateCreate(source_, source_size_);
  // Any tail of a predictor row still waiting in work_row_ is dropped.
  undelivered_ = 0;
  // The first row after a restart has no row above it again.
  if (previous_row_) std::memset(previous_row_, 0, row_size_);
  return inflate_ ? 1 : 0;
}

void CCodec_FlateScanlineDecoder::DecodePredictorRow(uint8_t* destination) {
  auto* z = static_cast<z_stream*>(inflate_);
  if (predictor_ == codec::PredictorKind::kPng) {
    // Each call consumes exactly one predictor row: row_size_ + 1 bytes for PNG, tag first, and
    // row_size_ for TIFF.
    InflateOutput(z, input_row_, row_size_ + 1, nullptr);
    codec::UndoPngRow(input_row_, previous_row_, destination, row_size_, colors_, bits_);
    // The undone row becomes the row above for the next call.
    std::memcpy(previous_row_, destination, row_size_);
  } else {
    InflateOutput(z, destination, row_size_, nullptr);
    codec::UndoTiffRow(destination, row_size_, colors_, bits_);
  }
}

const uint8_t* CCodec_FlateScanlineDecoder::DecodeNextLine() {
  auto* z = static_cast<z_stream*>(inflate_);
  if (!z) return nullptr;
  const uint32_t pitch = static_cast<uint32_t>(pitch_);
  if (predictor_ == codec::PredictorKind::kNone) {
    InflateOutput(z, line_, pitch, nullptr);
    return line_;
  }
  // When a predictor row is exactly one image line, rows decode straight into line_.
  if (row_size_ == pitch) {
    DecodePredictorRow(line_);
    return line_;
  }
  // Otherwise work_row_ carries the rest of the current predictor row across calls. Example: pitch
  // 10 and row_size_ 4 fill a line with 4 + 4 + 2 bytes, leaving undelivered_ at 2 for the next
  // line.
  uint32_t filled = 0;
  while (filled < pitch) {
    if (undelivered_ == 0) {
      DecodePredictorRow(work_row_);
      undelivered_ = row_size_;
    }
    uint32_t take = pitch - filled < undelivered_ ? pitch - filled : undelivered_;
    // The undelivered bytes are the last undelivered_ of the row, so the copy starts at row_size_
    // minus undelivered_.
    std::memcpy(line_ + filled, work_row_ + (row_size_ - undelivered_), take);
    filled += take;
    undelivered_ -= take;
  }
  return line_;
}
