// The variable-width LZW decompressor of GIF image data: codes of at most 12 bits, a 4096-entry
// table, and a string stack that carries an expansion over to the next call when the output is
// full.
#ifndef CODEC_GIF_LZW_DECODER_H_
#define CODEC_GIF_LZW_DECODER_H_

#include <cstdint>

#include "base/memory_manager.h"

class CCodec_GifLzwDecoder : public CQX_Object {
 public:
  // Results of Decode.
  enum : int { kError = 0, kEndCode = 1, kNeedInput = 2, kOutputFull = 3 };

  // error_text: a 256-byte buffer that receives the decoder's own messages.
  explicit CCodec_GifLzwDecoder(char* error_text);

  void Init(uint8_t code_size);
  // The bytes are read in place until the next SetInput.
  void SetInput(const uint8_t* data, uint32_t size);
  // Writes at most *size bytes. kEndCode and kNeedInput store the bytes written in *size;
  // kOutputFull leaves it unchanged (the output was filled).
  int Decode(uint8_t* output, uint32_t* size);

 private:
  static constexpr int kTableSize = 4096;

  void ClearTable();
  void AddEntry(uint16_t prefix, uint8_t suffix);
  bool ExpandCode(uint16_t code);
  void SetError(const char* message);

  uint8_t code_size_ = 0;
  uint8_t code_width_ = 0;
  uint16_t clear_code_ = 0;
  uint16_t end_code_ = 0;
  uint16_t next_code_ = 0;
  uint8_t first_byte_ = 0;
  uint8_t stack_[kTableSize];
  uint16_t stack_fill_ = 0;  // the string is stack_[kTableSize - stack_fill_ ..]
  struct Entry {
    uint16_t prefix;
    uint8_t suffix;
  };
  Entry table_[kTableSize];
  uint16_t previous_code_ = 0xFFFF;
  const uint8_t* input_ = nullptr;
  uint32_t input_left_ = 0;
  uint8_t bit_count_ = 0;
  uint32_t bit_buffer_ = 0;
  char* error_text_;
};

#endif  // CODEC_GIF_LZW_DECODER_H_
