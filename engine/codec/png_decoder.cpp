/*
 * Decodes a PNG from a random-access stream through libpng's pull interface. Open checks the
 * signature, and OpenReader builds a reader, reads the header and fills attributes. The setters
 * record transforms that ApplyTransforms registers, after which the row size and channel count are
 * read again. Rows come either one at a time through ReadScanline, which counts them across
 * interlace passes and rebuilds the reader whenever a row behind its position is requested, or all
 * at once through ReadImage. Each path into libpng sets its own setjmp, and failures leave text in
 * error_text_.
 */
#include "codec/png_decoder.h"

#include <csetjmp>
#include <cstring>

#include "base/memory_manager.h"
#include "codec/png_common.h"

namespace {
constexpr double kDefaultFileGamma = 0.45455;
}  // namespace

bool CCodec_PngDecoder::ReadBlock(void* buffer, uint64_t offset, size_t size) {
  // ReadAt takes int offset and size, so the range must end at or below 0x7FFFFFFF; offset
  // 0x7FFFFFF0 with size 0x20 is refused.
  if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF - offset) return false;
  return stream_->ReadAt(buffer, static_cast<int>(offset), static_cast<int>(size));
}

CCodec_PngDecoder::CCodec_PngDecoder(IQX_FileRead* stream, bool release_stream, char* error_text)
    : error_text_(error_text), stream_(stream), release_stream_(release_stream) {}

CCodec_PngDecoder::~CCodec_PngDecoder() {
  QX_Free(image_, 0);
  QX_Free(scratch_row_, 0);
  DestroyReader();
  if (release_stream_ && stream_) stream_->Release();
}

// libpng's read callback reads at offset_, which advances only after a full read; a short read
// long-jumps out through the error handler.
void CCodec_PngDecoder::ReadFunction(png_structp png, png_bytep data, size_t length) {
  auto* decoder = static_cast<CCodec_PngDecoder*>(png_get_io_ptr(png));
  if (!decoder->ReadBlock(data, decoder->offset_, length))
    codec_png::Raise(png, "Read Error, Not Enough Buffer");
  decoder->offset_ += length;
}

bool CCodec_PngDecoder::CreateReader() {
  png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, error_text_, codec_png::ErrorFunction,
                                  codec_png::WarningFunction, nullptr, codec_png::Allocate,
                                  codec_png::Free);
  if (!png_) return false;
  info_ = png_create_info_struct(png_);
  if (!info_) {
    DestroyReader();
    return false;
  }
  png_set_read_fn(png_, this, ReadFunction);
  // A chunk is never larger than the file; a length field claiming more must not allocate it.
  int size = stream_->Size();
  uint64_t limit = size > 0 ? static_cast<uint64_t>(size) : 0;
  // The limit is the larger of the file size and 8,000,000 bytes, so a 100,000-byte file gets
  // 8,000,000 and a negative size counts as 0; Allocate still refuses anything over 16 MiB.
  if (limit < codec_png::kChunkMallocMax) limit = codec_png::kChunkMallocMax;
  png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(limit));
  // Open has already read the 8 signature bytes, and OpenReader tells libpng to skip them.
  offset_ = 8;
  return true;
}

void CCodec_PngDecoder::DestroyReader() {
  // Both pointers are reset, so a second call does nothing.
  if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  png_ = nullptr;
  info_ = nullptr;
}

bool CCodec_PngDecoder::Open(CCodec_ImageAttributes* attributes) {
  if (!stream_) return false;
  uint8_t signature[8];
  if (!ReadBlock(signature, 0, sizeof(signature))) {
    codec_png::SetErrorText(error_text_, "Read Error");
    return false;
  }
  if (png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
    codec_png::SetErrorText(error_text_, "Not A PNG File");
    return false;
  }
  return OpenReader(attributes);
}

// Runs after png_read_info and again after png_read_update_info, so row_bytes_ and channels_
// describe rows as transformed.
void CCodec_PngDecoder::ReadHeaderFields() {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png_, info_, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  // libpng refuses images beyond its user limits (1,000,000 pixels a side), so these fit.
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  bit_depth_ = bit_depth;
  color_type_ = color_type;
  row_bytes_ = png_get_rowbytes(png_, info_);
  channels_ = png_get_channels(png_, info_);
}

bool CCodec_PngDecoder::OpenReader(CCodec_ImageAttributes* attributes) {
  if (!CreateReader()) return false;
  if (setjmp(png_jmpbuf(png_))) return false;
  png_set_sig_bytes(png_, 8);
  png_read_info(png_, info_);
  codec_png::ReadAttributes(png_, info_, attributes);
  ReadHeaderFields();
  // This is 7 for an Adam7-interlaced image and 1 otherwise.
  passes_ = png_set_interlace_handling(png_);
  rows_read_ = -1;
  read_started_ = false;
  return true;
}

int CCodec_PngDecoder::GetPassCount() {
  if (passes_ < 0) codec_png::SetErrorText(error_text_, "Get Pass Number Fail");
  return passes_;
}

void CCodec_PngDecoder::SetFiller(int position, int value) {
  filler_ = true;
  filler_position_ = position;
  filler_value_ = value;
}

void CCodec_PngDecoder::SetBackground(uint32_t packed) {
  background_ = true;
  background_color_.index = 0;
  // Packed as blue, green, red and gray from the high byte down: 0x112233FF gives blue 0x11, green
  // 0x22, red 0x33 and gray 0xFF.
  background_color_.blue = static_cast<png_uint_16>(packed >> 24);
  background_color_.green = static_cast<png_uint_16>((packed >> 16) & 0xFF);
  background_color_.red = static_cast<png_uint_16>((packed >> 8) & 0xFF);
  background_color_.gray = static_cast<png_uint_16>(packed & 0xFF);
}

// Any libpng call here may long-jump, so the caller must already have set a setjmp on the current
// reader.
void CCodec_PngDecoder::ApplyTransformsUnguarded() {
  int color_type = png_get_color_type(png_, info_);
  int bit_depth = png_get_bit_depth(png_, info_);
  if (strip16_) png_set_strip_16(png_);
  if (strip_alpha_) png_set_strip_alpha(png_);
  if (expand_gray_ && (color_type == PNG_COLOR_TYPE_GRAY ||
                       (color_type == PNG_COLOR_TYPE_GRAY_ALPHA && bit_depth < 8))) {
    png_set_expand_gray_1_2_4_to_8(png_);
  }
  if (gray_to_rgb_) {
    if (bit_depth < 8) png_set_expand(png_);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png_);
  }
  if (palette_to_rgb_ && color_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png_);
  if (bgr_) png_set_bgr(png_);
  if (swap_alpha_) png_set_swap_alpha(png_);
  if (swap_bytes_) png_set_swap(png_);
  if (trns_to_alpha_ && png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_expand(png_);
  if (filler_) {
    png_set_filler(png_, static_cast<png_uint_32>(filler_value_),
                   filler_position_ == 0 ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  }
  double file_gamma = kDefaultFileGamma;
  // The file's gAMA counts only when there is no sRGB chunk.
  if (!png_get_valid(png_, info_, PNG_INFO_sRGB) && png_get_valid(png_, info_, PNG_INFO_gAMA))
    png_get_gAMA(png_, info_, &file_gamma);
  png_set_gamma(png_, screen_gamma_, file_gamma);
  png_color_16p file_background = nullptr;
  // A color from SetBackground, given in screen gamma, overrides the file's bKGD.
  if (background_) {
    png_set_background(png_, &background_color_, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  } else if (png_get_bKGD(png_, info_, &file_background) && file_background) {
    png_set_background(png_, file_background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  }
  png_read_update_info(png_, info_);
  ReadHeaderFields();
}

int CCodec_PngDecoder::ApplyTransforms() {
  if (!png_) return 0;
  if (setjmp(png_jmpbuf(png_))) return 0;
  ApplyTransformsUnguarded();
  // Remembered so that a rebuilt reader gets the same transforms.
  transforms_applied_ = true;
  return 1;
}

bool CCodec_PngDecoder::ReopenWithTransforms() {
  DestroyReader();
  if (!OpenReader(nullptr)) return false;
  if (!transforms_applied_) return true;
  if (setjmp(png_jmpbuf(png_))) return false;
  ApplyTransformsUnguarded();
  return true;
}

bool CCodec_PngDecoder::PrepareRead() {
  // The first read uses the reader Open built; any later read needs a new one, because libpng
  // cannot go back to rows it has already consumed.
  if (read_started_ && !ReopenWithTransforms()) return false;
  read_started_ = true;
  QX_Free(scratch_row_, 0);
  scratch_row_ = static_cast<uint8_t*>(QX_AllocateArray(row_bytes_ ? row_bytes_ : 1, 1, 0));
  if (!scratch_row_) {
    codec_png::SetErrorText(error_text_, "Not Enough Memory");
    return false;
  }
  return true;
}

int CCodec_PngDecoder::ReadScanline(int pass, int line, uint8_t* destination) {
  auto fail = [this](const char* message) {
    if (message) codec_png::SetErrorText(error_text_, message);
    rows_read_ = -1;
    return 0;
  };
  if (!destination) return fail("Input Buffer Should Not Null");
  if (pass < 0 || pass >= passes_) return fail("Error Input Pass Number");
  if (line < 0 || line >= height_) return fail("Error Input Line Number");
  int64_t r = rows_read_;
  int64_t current_pass = r / height_;
  int64_t current_line = r % height_;
  // After reading pass p, line l, the count is p*height+l+1, so these tests catch a request for
  // that same row again, including a last line whose count has moved into the next pass.
  if ((current_pass == pass && current_line == line + 1) ||
      (line == height_ - 1 && current_pass == pass + 1 && current_line == 0)) {
    return fail("The Same Scanline You Read Last Time");
  }
  int64_t target = static_cast<int64_t>(pass) * height_ + line;
  // A count of -1 divides to pass 0, so it is r < 0 that forces the rebuild then.
  if (current_pass < 0 || current_pass > pass || r < 0 || r > target) {
    if (!PrepareRead()) return fail(nullptr);
    rows_read_ = 0;
  }
  if (!png_) return fail(nullptr);
  if (setjmp(png_jmpbuf(png_))) {
    // The reader's position is now unknown, so the next call rebuilds it.
    rows_read_ = -1;
    return 0;
  }
  // Rows before the wanted one are read into the scratch row, except that the wanted line of
  // earlier passes goes to the destination so that the passes combine there.
  while (rows_read_ <= target) {
    int row_line = static_cast<int>(rows_read_ % height_);
    png_read_row(png_, row_line == line ? destination : scratch_row_, nullptr);
    rows_read_++;
  }
  return 1;
}

uint8_t* CCodec_PngDecoder::ReadImage() {
  // After one success the same buffer is returned each time; the decoder keeps it until
  // destruction.
  if (image_) return image_;
  if (!PrepareRead() || !png_) {
    rows_read_ = -1;
    return nullptr;
  }
  // The whole image is about to be consumed, so a later ReadScanline must rebuild the reader.
  rows_read_ = -1;
  uint64_t size = static_cast<uint64_t>(height_) * row_bytes_;
  if (height_ <= 0 || size == 0 || size > 0x7FFFFFFF) {
    codec_png::SetErrorText(error_text_, "Not Enough Memory");
    return nullptr;
  }
  image_ = static_cast<uint8_t*>(QX_AllocateArray(size, 1, 0));
  auto** rows =
      static_cast<png_bytep*>(QX_AllocateArray(static_cast<size_t>(height_), sizeof(png_bytep), 0));
  if (!image_ || !rows) {
    QX_Free(image_, 0);
    QX_Free(rows, 0);
    image_ = nullptr;
    codec_png::SetErrorText(error_text_, "Not Enough Memory");
    return nullptr;
  }
  std::memset(image_, 0, size);
  for (int y = 0; y < height_; ++y) rows[y] = image_ + static_cast<size_t>(y) * row_bytes_;
  // Made volatile so that its value is defined after a longjmp back to the setjmp below.
  png_bytep* volatile row_table = rows;
  if (setjmp(png_jmpbuf(png_))) {
    QX_Free(row_table, 0);
    QX_Free(image_, 0);
    image_ = nullptr;
    return nullptr;
  }
  png_read_image(png_, row_table);
  png_read_end(png_, nullptr);
  QX_Free(row_table, 0);
  return image_;
}
