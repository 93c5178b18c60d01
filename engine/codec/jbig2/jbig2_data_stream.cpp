/*
 * Reads big-endian integers and most-significant-first bits from a byte buffer whose pointer it
 * keeps, tracking a byte position and a bit offset within that byte. Byte reads start at the
 * current byte and leave the bit offset alone, while bit reads move to the next byte after the
 * eighth bit. Positioning calls clamp to the end of the data.
 */
#include "codec/jbig2/jbig2_data_stream.h"

#include "codec/jbig2/jbig2_result.h"

CJBig2_DataStream::CJBig2_DataStream(CJBig2_Module* module, const uint8_t* data, uint32_t size)
    : module_(module) {
  // A null buffer or oversized length leaves data null and size 0, so every read reports end of
  // data.
  if (size > 0x10000000 || !data) return;
  data_ = data;
  size_ = static_cast<int32_t>(size);
}

int CJBig2_DataStream::Read32(uint32_t* value) {
  if (BytesLeft() < 4) return JBIG2_ERROR_END_OF_DATA;
  const uint8_t* p = data_ + byte_position_;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  byte_position_ += 4;
  return 0;
}

int CJBig2_DataStream::Read32(int32_t* value) {
  uint32_t raw;
  if (Read32(&raw) != 0) return JBIG2_ERROR_END_OF_DATA;
  *value = static_cast<int32_t>(raw);
  return 0;
}

int CJBig2_DataStream::Read16(uint16_t* value) {
  if (BytesLeft() < 2) return JBIG2_ERROR_END_OF_DATA;
  const uint8_t* p = data_ + byte_position_;
  *value = static_cast<uint16_t>((p[0] << 8) | p[1]);
  byte_position_ += 2;
  return 0;
}

int CJBig2_DataStream::Read8(uint8_t* value) {
  if (BytesLeft() < 1) return JBIG2_ERROR_END_OF_DATA;
  *value = data_[byte_position_++];
  return 0;
}

int CJBig2_DataStream::PeekByte(uint8_t* value) const {
  if (BytesLeft() < 1) return JBIG2_ERROR_END_OF_DATA;
  *value = data_[byte_position_];
  return 0;
}

int CJBig2_DataStream::Read1Bit(uint32_t* value) {
  if (AtEnd()) return JBIG2_ERROR_END_OF_DATA;
  *value = (data_[byte_position_] >> (7 - bit_position_)) & 1;
  if (++bit_position_ == 8) {
    bit_position_ = 0;
    ++byte_position_;
  }
  return 0;
}

int CJBig2_DataStream::Read1Bit(bool* value) {
  uint32_t bit;
  if (Read1Bit(&bit) != 0) return JBIG2_ERROR_END_OF_DATA;
  *value = bit != 0;
  return 0;
}

int CJBig2_DataStream::ReadBits(uint32_t count, uint32_t* value) {
  if (count > 32) return JBIG2_ERROR_END_OF_DATA;
  // Bits left are whole bytes times 8 minus bits already taken from the current byte, e.g. 2 bytes
  // at bit 3 give 13, so reading 14 fails before anything is consumed.
  uint64_t available = static_cast<uint64_t>(BytesLeft()) * 8 - (AtEnd() ? 0 : bit_position_);
  if (count > available) return JBIG2_ERROR_END_OF_DATA;
  uint32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bit = 0;
    // The result is not checked because the count was checked against the bits available.
    Read1Bit(&bit);
    result = (result << 1) | bit;
  }
  *value = result;
  return 0;
}

int CJBig2_DataStream::ReadBits(uint32_t count, int32_t* value) {
  uint32_t raw;
  if (ReadBits(count, &raw) != 0) return JBIG2_ERROR_END_OF_DATA;
  *value = static_cast<int32_t>(raw);
  return 0;
}

void CJBig2_DataStream::AlignByte() {
  if (bit_position_ != 0) {
    bit_position_ = 0;
    // Only a partly read byte is skipped, and never past the end.
    if (byte_position_ < size()) ++byte_position_;
  }
}

void CJBig2_DataStream::Skip(uint32_t bytes) {
  uint32_t left = BytesLeft();
  byte_position_ += bytes < left ? bytes : left;
}

void CJBig2_DataStream::SetPosition(uint32_t byte_position) {
  byte_position_ = byte_position < size() ? byte_position : size();
  bit_position_ = 0;
}

void CJBig2_DataStream::SetBitPosition(uint32_t bits) {
  SetPosition(bits >> 3);
  // For example, 19 bits gives byte 2, bit 3. At the end the bit offset stays 0.
  if (byte_position_ < size()) bit_position_ = static_cast<int32_t>(bits & 7);
}
