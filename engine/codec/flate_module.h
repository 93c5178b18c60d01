// FlateDecode and LZWDecode with their predictors, compression, and a streaming deflate.
#ifndef CODEC_FLATE_MODULE_H_
#define CODEC_FLATE_MODULE_H_

#include <cstdint>

#include "codec/codec_interfaces.h"
#include "codec/flate_chunk_pool.h"
#include "codec/predictors.h"
#include "codec/scanline_decoder.h"

// One-shot Flate decodes through the same module share chunk_pool_'s spares.
class CCodec_FlateModule : public ICodec_FlateModule, public CQX_Object {
 public:
  ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* source, uint32_t size, int width, int height,
                                        int components, int bits_per_component, int predictor,
                                        int colors, int bits, int columns) override;
  // The block in out_buffer belongs to the caller and is released with QX_Free, including a pooled
  // chunk.
  uint32_t DecodeFlateOrLzw(bool lzw, const uint8_t* source, uint32_t size, bool early_change,
                            int predictor, int colors, int bits, int columns,
                            uint32_t estimated_size, uint8_t** out_buffer,
                            uint32_t* out_size) override;
  int Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
             uint32_t* out_size) override;
  int EncodeWithPredictor(const uint8_t* source, uint32_t size, int predictor, int colors, int bits,
                          int columns, uint8_t** out_buffer, uint32_t* out_size) override;
  // The five deflate calls share one handle: create it, set input, call DeflateOutput as needed,
  // then destroy it.
  void* CreateDeflateStream() override;
  void SetDeflateInput(void* stream, const uint8_t* data, uint32_t size) override;
  int DeflateOutput(void* stream, uint8_t* block, uint32_t* size, bool finish) override;
  uint32_t GetDeflateAvailOut(void* stream) override;
  void DestroyDeflateStream(void* stream) override;

 private:
  CCodec_FlateChunkPool chunk_pool_;
};

// Flate image data line by line, with the predictor undone row by row.
class CCodec_FlateScanlineDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_FlateScanlineDecoder() = default;
  ~CCodec_FlateScanlineDecoder() override;

  bool Create(const uint8_t* source, uint32_t size, int width, int height, int components,
              int bits_per_component, int predictor, int colors, int bits, int columns);
  int GetSourceOffset() override;
  int Rewind() override;
  const uint8_t* DecodeNextLine() override;
  // Release deletes the object, so the decoder must come from new, as CreateDecoder does.
  virtual void Release() { delete this; }

 private:
  void DecodePredictorRow(uint8_t* destination);

  // An opaque z_stream, null until Rewind creates it.
  void* inflate_ = nullptr;
  const uint8_t* source_ = nullptr;
  uint32_t source_size_ = 0;
  // One image line of pitch_ bytes, reused by every DecodeNextLine, so each returned pointer is
  // overwritten by the next call.
  uint8_t* line_ = nullptr;
  codec::PredictorKind predictor_ = codec::PredictorKind::kNone;
  int colors_ = 0;
  int bits_ = 0;
  int columns_ = 0;
  // Bytes per predictor row, not counting the PNG tag byte; 0 when no predictor is used.
  uint32_t row_size_ = 0;
  uint8_t* previous_row_ = nullptr;
  uint8_t* input_row_ = nullptr;
  uint8_t* work_row_ = nullptr;
  // Bytes at the end of work_row_ not yet copied into a line.
  uint32_t undelivered_ = 0;
};

#endif  // CODEC_FLATE_MODULE_H_
