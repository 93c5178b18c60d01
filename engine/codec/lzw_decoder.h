// LZW as PDF's LZWDecode writes it: 9- to 12-bit codes, most significant bit first.
#ifndef CODEC_LZW_DECODER_H_
#define CODEC_LZW_DECODER_H_

#include <cstdint>

#include "base/memory_manager.h"

class CCodec_LzwDecoder : public CQX_Object {
 public:
  CCodec_LzwDecoder(const uint8_t* source, uint32_t source_size, bool early_change);

  // Decodes into out (or only counts when out is null) up to out_capacity bytes. Returns false on
  // an invalid code sequence or when the output does not fit.
  bool Decode(uint8_t* out, uint64_t out_capacity);

  uint64_t output_size() const { return out_pos_; }
  uint32_t source_consumed() const { return static_cast<uint32_t>((bits_read_ + 7) / 8); }

 private:
  // Every entry the rules can add: entries stop at 4094 less the early-change flag.
  static constexpr uint32_t kTableSize = 4096;
  static constexpr uint32_t kStackSize = 4000;

  bool ReadCode(uint32_t* code);
  void AddEntry(uint32_t prefix, uint8_t byte);
  void UnwindString(uint32_t code);

  const uint8_t* source_;
  uint32_t source_size_;
  uint64_t bits_read_ = 0;
  uint64_t out_pos_ = 0;
  uint32_t early_change_;
  uint32_t table_[kTableSize] = {};
  uint32_t entries_ = 0;
  uint8_t stack_[kStackSize] = {};
  uint32_t stack_depth_ = 0;
  uint32_t code_bits_ = 9;
};

#endif  // CODEC_LZW_DECODER_H_
