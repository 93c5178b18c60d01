// The bytes a JBIG2 decoding context reads: segment headers, region data, Huffman-coded fields.
#ifndef CODEC_JBIG2_JBIG2_DATA_STREAM_H_
#define CODEC_JBIG2_JBIG2_DATA_STREAM_H_

#include <cstdint>

#include "codec/jbig2/jbig2_module_interface.h"

class CJBig2_DataStream {
 public:
  // A size above 0x10000000 is taken as an empty stream.
  CJBig2_DataStream(CJBig2_Module* module, const uint8_t* data, uint32_t size);

  CJBig2_Module* module() const { return module_; }
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }
  uint32_t byte_position() const { return byte_position_; }
  int32_t bit_position() const { return bit_position_; }
  uint32_t BitsConsumed() const { return byte_position_ * 8 + bit_position_; }
  uint32_t BytesLeft() const { return byte_position_ < size() ? size() - byte_position_ : 0; }
  bool AtEnd() const { return byte_position_ >= size(); }

  // Each returns 0, or JBIG2_ERROR_END_OF_DATA (nothing consumed) when the value runs past
  // the end.
  int Read32(uint32_t* value);
  int Read32(int32_t* value);
  int Read16(uint16_t* value);
  int Read8(uint8_t* value);
  // Bit reads, most significant bit first; JBIG2_ERROR_END_OF_DATA when the stream runs out.
  int ReadBits(uint32_t count, uint32_t* value);
  int ReadBits(uint32_t count, int32_t* value);
  int Read1Bit(uint32_t* value);
  int Read1Bit(bool* value);
  // The byte at the position without consuming it, 0 with the byte or JBIG2_ERROR_END_OF_DATA.
  int PeekByte(uint8_t* value) const;
  // The current byte, or 0xFF past the end (arithmetic decoding reads beyond data as 0xFF).
  uint8_t CurrentByteOr0xFF() const {
    return byte_position_ < size() ? data_[byte_position_] : 0xFF;
  }
  uint8_t NextByteOr0xFF() const {
    return byte_position_ + 1 < size() ? data_[byte_position_ + 1] : 0xFF;
  }
  bool HasNextByte() const { return byte_position_ + 1 < size(); }

  void AlignByte();
  // Moves forward by n bytes, never past the end.
  void Skip(uint32_t bytes);
  void SetPosition(uint32_t byte_position);
  void SetBitPosition(uint32_t bits);
  const uint8_t* Pointer() const { return data_ + byte_position_; }

 private:
  CJBig2_Module* module_;
  const uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  uint32_t byte_position_ = 0;
  int32_t bit_position_ = 0;
};

#endif  // CODEC_JBIG2_JBIG2_DATA_STREAM_H_
