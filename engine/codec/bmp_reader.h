// A restartable reader of Windows and OS/2 bitmap files: 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, with 8-bit or 4-bit runs, or with bit-field masks. Like the GIF reader it reads
// from a window that the caller supplies and answers 2 when it needs more. Rows go out one at a
// time as palette indices (up to 8 bits), blue-green-red bytes (16 and 24 bits) or the file's
// 4-byte pixels.
#ifndef CODEC_BMP_READER_H_
#define CODEC_BMP_READER_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "codec/push_input.h"

class CCodec_BmpReader;

struct CCodec_BmpReaderCallbacks {
  void* client = nullptr;
  void (*error)(CCodec_BmpReader* reader, const char* message) = nullptr;
  // Asks the caller to feed input from that stream offset; false stops the image.
  bool (*seek)(CCodec_BmpReader* reader, uint32_t offset) = nullptr;
  void (*row)(CCodec_BmpReader* reader, int row_index, uint8_t* row) = nullptr;
};

class CCodec_BmpReader : public CQX_Object, public CCodec_PushInput {
 public:
  enum : int { kError = 0, kDone = 1, kNeedInput = 2 };

  // Null when an allocation fails.
  static CCodec_BmpReader* Create();
  static void Destroy(CCodec_BmpReader* reader);

  void SetCallbacks(const CCodec_BmpReaderCallbacks& callbacks) { callbacks_ = callbacks; }
  void* client() const { return callbacks_.client; }

  int ReadHeader();
  int LoadImage();

  int width() const { return width_; }
  int height() const { return height_; }
  bool top_down() const { return top_down_ != 0; }
  int components() const { return components_; }
  int palette_count() const { return palette_count_; }
  // Entries 0x00RRGGBB; null when there is none.
  uint32_t* palette() const { return palette_; }
  uint32_t compression() const { return compression_; }
  uint32_t horizontal_resolution() const { return horizontal_resolution_; }
  uint32_t vertical_resolution() const { return vertical_resolution_; }
  int output_row_bytes() const { return output_row_bytes_; }
  uint32_t data_offset() const { return data_offset_; }

 private:
  CCodec_BmpReader() = default;
  ~CCodec_BmpReader();

  int Error(const char* message);

  int ReadInfoHeader();
  int ReadPalette();
  int DecodeRows();
  int NeedInput();
  int FillRun(int count, uint8_t value, bool four_bit);
  int ApplyDelta();
  int CopyAbsoluteRun(int count, bool four_bit);
  int DecodeRuns(bool four_bit);
  void ConvertRow(const uint8_t* source);
  void DeliverRow();

  CCodec_BmpReaderCallbacks callbacks_;
  uint16_t file_type_ = 0;
  uint32_t data_offset_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t compression_ = 0;
  int32_t components_ = 0;
  int32_t source_row_bytes_ = 0;
  int32_t output_row_bytes_ = 0;
  uint8_t* row_buffer_ = nullptr;
  uint16_t bits_per_pixel_ = 0;
  uint32_t colours_used_ = 0;
  int32_t top_down_ = 0;
  int32_t palette_count_ = 0;
  uint32_t palette_kind_ = 0;  // 1: 3-byte entries of a core header; 0: 4-byte entries
  uint32_t* palette_ = nullptr;
  uint32_t file_size_ = 0;
  uint32_t info_header_size_ = 0;
  int32_t row_count_ = 0;
  int32_t row_position_ = 0;
  // Where run decoding resumes after a shortage: the last end of line or delta.
  int32_t committed_row_position_ = 0;
  uint32_t horizontal_resolution_ = 0;
  uint32_t vertical_resolution_ = 0;
  uint32_t red_mask_ = 0;
  uint32_t green_mask_ = 0;
  uint32_t blue_mask_ = 0;
};

#endif  // CODEC_BMP_READER_H_
