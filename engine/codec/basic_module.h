// The basic module: run-length decoders and the plain run-length and ASCII85 encoders.
#ifndef CODEC_BASIC_MODULE_H_
#define CODEC_BASIC_MODULE_H_

#include <cstdint>

#include "codec/codec_interfaces.h"
#include "codec/scanline_decoder.h"

// Both encoders return 1 with a new buffer and its size, or 0 with a null buffer and size 0.
class CCodec_BasicModule : public ICodec_BasicModule, public CQX_Object {
 public:
  int RunLengthEncode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                      uint32_t* out_size) override;
  int A85Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                uint32_t* out_size) override;
  // Returns null when the source is null, the geometry is refused, or the data cannot cover the
  // image.
  ICodec_ScanlineDecoder* CreateRunLengthDecoder(const uint8_t* source, uint32_t size, int width,
                                                 int height, int components,
                                                 int bits_per_component) override;
};

// PDF RunLengthDecode, line by line; runs and literals continue across line ends.
class CCodec_RLScanlineDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_RLScanlineDecoder() = default;
  ~CCodec_RLScanlineDecoder() override;

  // Keeps a pointer to the source without copying it, so the source must stay valid while lines
  // are decoded.
  bool Create(const uint8_t* source, uint32_t size, int width, int height, int components,
              int bits_per_component);
  int GetSourceOffset() override { return static_cast<int>(source_offset_); }
  int Rewind() override;
  const uint8_t* DecodeNextLine() override;

 private:
  bool SourceCoversImage() const;
  void FetchOperation();

  // One padded row of pitch_ bytes, freed by the destructor. Only the first line_bytes_ of it are
  // decoded.
  uint8_t* line_ = nullptr;
  const uint8_t* source_ = nullptr;
  uint32_t source_size_ = 0;
  uint32_t line_bytes_ = 0;
  uint32_t source_offset_ = 0;
  bool end_of_data_ = false;
  // The current operation byte, rewritten as a partly used run or literal shrinks across lines.
  uint8_t operation_ = 0;
};

#endif  // CODEC_BASIC_MODULE_H_
