// CCITT Group 3 and Group 4 facsimile: line-by-line decoding, whole-image Group 4 decoding for
// MMR regions, and Group 4 encoding of 1-bit images. Inside the codec bit 1 is white.
#ifndef CODEC_FAX_MODULE_H_
#define CODEC_FAX_MODULE_H_

#include <cstdint>

#include "codec/codec_interfaces.h"
#include "codec/fax_change_list.h"
#include "codec/scanline_decoder.h"

class CCodec_FaxModule : public ICodec_FaxModule, public CQX_Object {
 public:
  ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* source, uint32_t size, int width, int height,
                                        int k, bool end_of_line, bool encoded_byte_align,
                                        bool black_is_1, int columns, int rows) override;
  int Encode(const uint8_t* rows, int width, int height, int pitch, uint8_t** out_buffer,
             uint32_t* out_size) override;
};

class CCodec_FaxDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_FaxDecoder() = default;
  ~CCodec_FaxDecoder() override;

  bool Create(const uint8_t* source, uint32_t size, int width, int height, int k, bool end_of_line,
              bool encoded_byte_align, bool black_is_1, int columns, int rows);
  int GetSourceOffset() override;
  int Rewind() override;
  const uint8_t* DecodeNextLine() override;

 private:
  void AdvanceReference(bool recorded);

  const uint8_t* source_ = nullptr;
  uint32_t source_size_ = 0;
  int64_t bit_position_ = 0;
  int k_ = 0;
  bool end_of_line_ = false;
  bool encoded_byte_align_ = false;
  bool black_is_1_ = false;
  uint8_t* line_ = nullptr;
  uint8_t* reference_line_ = nullptr;
  CCodec_FaxChangeList* reference_changes_ = nullptr;
  CCodec_FaxChangeList* line_changes_ = nullptr;
};

// Decodes height lines of Group 4 data into destination (pitch 0 = (width + 7) / 8), starting at
// and updating *bit_position. Does nothing when the geometry is unusable.
void Codec_FaxG4Decode(const uint8_t* source, uint32_t size, int* bit_position,
                       uint8_t* destination, int width, int height, int pitch);

#endif  // CODEC_FAX_MODULE_H_
