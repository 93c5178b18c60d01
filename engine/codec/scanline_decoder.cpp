#include "codec/scanline_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {
// The cache header is three 32-bit counts (width, height, lines) padded to 16 bytes.
int32_t ReadHeaderInt(const uint8_t* cache, int index) {
  int32_t value;
  std::memcpy(&value, cache + index * 4, 4);
  return value;
}
void WriteHeaderInt(uint8_t* cache, int index, int32_t value) {
  std::memcpy(cache + index * 4, &value, 4);
}
}  // namespace

CCodec_ScanlineDecoder::~CCodec_ScanlineDecoder() { QX_Free(cache_, 0); }

void CCodec_ScanlineDecoder::ClearLineCache() {
  QX_Free(cache_, 0);
  cache_ = nullptr;
}

// The subclass hook runs first with absolute sizes, so the size check below sees the output size
// as the hook left it; an unchanged size keeps the cache and the lines it holds.
void CCodec_ScanlineDecoder::DownScale(int width, int height) {
  OnDownScale(std::abs(width), std::abs(height));
  if (cache_ && ReadHeaderInt(cache_, 0) == output_width_ &&
      ReadHeaderInt(cache_, 1) == output_height_) {
    return;
  }
  ClearLineCache();
  // Computed in 64 bits: a large pitch times height must not wrap into a small cache.
  if (pitch_ < 0 || output_height_ < 0) return;
  // For example, pitch 4 and output height 8 give 32 + 16 = 48 bytes.
  uint64_t size =
      static_cast<uint64_t>(pitch_) * static_cast<uint64_t>(output_height_) + kCacheHeader;
  if (size > 0x7FFFFFFF) return;
  cache_ = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(size), 1, 0));
  if (!cache_) return;
  WriteHeaderInt(cache_, 0, output_width_);
  WriteHeaderInt(cache_, 1, output_height_);
  // No lines are held yet; index 3 is padding.
  WriteHeaderInt(cache_, 2, 0);
  WriteHeaderInt(cache_, 3, 0);
}

bool CCodec_ScanlineDecoder::CacheHolds(int line) const {
  return cache_ && line >= 0 && line < ReadHeaderInt(cache_, 2);
}

uint8_t* CCodec_ScanlineDecoder::CachedLine(int line) const {
  return cache_ + kCacheHeader + static_cast<size_t>(pitch_) * static_cast<size_t>(line);
}

const uint8_t* CCodec_ScanlineDecoder::DecodeLine() {
  const uint8_t* line = DecodeNextLine();
  if (line && cache_) {
    int count = ReadHeaderInt(cache_, 2);
    if (count == next_line_ && count < ReadHeaderInt(cache_, 1)) {
      std::memcpy(CachedLine(count), line, static_cast<size_t>(pitch_));
      WriteHeaderInt(cache_, 2, count + 1);
    }
  }
  return line;
}

uint64_t CCodec_ScanlineDecoder::SetGeometry(int width, int height, int components,
                                             int bits_per_component) {
  if (width <= 0 || height <= 0 || components <= 0 || bits_per_component <= 0) return 0;
  width_ = output_width_ = width;
  height_ = output_height_ = height;
  components_ = components;
  bits_per_component_ = bits_per_component;
  // For example, width 150 with one component of 8 bits gives 1200 bits per row.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(components) *
         static_cast<uint64_t>(bits_per_component);
}

const uint8_t* CCodec_ScanlineDecoder::GetScanline(int line) {
  if (line < 0) return nullptr;
  if (CacheHolds(line)) return CachedLine(line);
  // Asking again for the line just decoded hands back the same buffer without decoding.
  if (next_line_ == line + 1) return last_line_;
  // next_line_ is -1 until the first decode.
  if (next_line_ == -1 || line < next_line_) {
    if (!Rewind()) return nullptr;
    next_line_ = 0;
  }
  // Lines before the target are decoded and discarded; from next_line_ 6, a request for 7 decodes
  // 6 and then 7, leaving next_line_ at 8.
  while (next_line_ < line) {
    DecodeLine();
    next_line_++;
  }
  const uint8_t* result = DecodeLine();
  // On failure next_line_ stays on the line that failed.
  if (!result) return nullptr;
  next_line_++;
  last_line_ = result;
  return result;
}

int CCodec_ScanlineDecoder::SkipToScanline(int line, IQX_PauseCheck* pause) {
  // Nothing to do when the line is cached, is the next to decode, or was just decoded.
  if (CacheHolds(line) || next_line_ == line || next_line_ == line + 1) return 0;
  if (next_line_ == -1 || line < next_line_) {
    Rewind();
    next_line_ = 0;
  }
  last_line_ = nullptr;
  while (next_line_ < line) {
    last_line_ = DecodeLine();
    next_line_++;
    // The pause is asked after each line, the last included; a 1 leaves next_line_ where it
    // stopped so the next call resumes, and a finished skip leaves next_line_ at line and
    // last_line_ on line - 1.
    if (pause && pause->ShouldPause()) return 1;
  }
  return 0;
}
