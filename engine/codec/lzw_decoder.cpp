/*
 * Expands PDF-style LZW data into a caller's buffer, or only counts the output when the buffer is
 * null. Decode pulls codes through ReadCode, writes literals directly, and writes table codes by
 * having UnwindString push their prefix chain onto a byte stack. AddEntry grows the table and
 * widens the code size. Bit position, output position, table and code width all persist in the
 * object, and a clear code resets the table and width.
 */
#include "codec/lzw_decoder.h"

namespace {
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstEntry = 258;
constexpr uint32_t kNoCode = 0xFFFFFFFF;
}  // namespace

CCodec_LzwDecoder::CCodec_LzwDecoder(const uint8_t* source, uint32_t source_size, bool early_change)
    : source_(source), source_size_(source_size), early_change_(early_change ? 1 : 0) {}

bool CCodec_LzwDecoder::ReadCode(uint32_t* code) {
  // Counted in 64 bits because size times 8 overflows 32 bits once the source passes 512 MiB.
  uint64_t total_bits = static_cast<uint64_t>(source_size_) * 8;
  if (bits_read_ + code_bits_ > total_bits) return false;
  uint32_t value = 0;
  for (uint32_t i = 0; i < code_bits_; ++i) {
    uint64_t bit = bits_read_ + i;
    // Bits come most significant first: at width 9, bytes 0x80 0x00 give binary 100000000, which
    // is 256, the clear code.
    value = (value << 1) | ((source_[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  bits_read_ += code_bits_;
  *code = value;
  return true;
}

void CCodec_LzwDecoder::AddEntry(uint32_t prefix, uint8_t byte) {
  if (entries_ + early_change_ == 4094) return;
  table_[entries_++] = (prefix << 16) | byte;
  uint32_t level = entries_ + early_change_;
  // Widens just before the next code needs it: 254 entries means code 512 comes next, which needs
  // 10 bits; early change moves each switch one entry sooner.
  if (level == 254) {
    code_bits_ = 10;
  } else if (level == 766) {
    code_bits_ = 11;
  } else if (level == 1790) {
    code_bits_ = 12;
  }
}

void CCodec_LzwDecoder::UnwindString(uint32_t code) {
  // Prefix codes always lie below the entry that names them, so the walk ends.
  while (code >= kFirstEntry && code - kFirstEntry < kTableSize) {
    if (stack_depth_ >= kStackSize) return;
    uint32_t data = table_[code - kFirstEntry];
    // Bytes are pushed last to first, so Decode pops them in order; a full stack ends the walk and
    // the string comes out cut short.
    stack_[stack_depth_++] = static_cast<uint8_t>(data);
    code = data >> 16;
  }
  if (stack_depth_ < kStackSize) stack_[stack_depth_++] = static_cast<uint8_t>(code);
}

bool CCodec_LzwDecoder::Decode(uint8_t* out, uint64_t out_capacity) {
  if (source_size_ < 2) return true;
  uint32_t previous = kNoCode;
  uint8_t first_of_last = 0;
  uint32_t code;
  while (ReadCode(&code)) {
    if (code == kClear) {
      code_bits_ = 9;
      entries_ = 0;
      previous = kNoCode;
      continue;
    }
    if (code == kEnd) break;
    if (code < 256) {
      if (out_pos_ >= out_capacity) return false;
      if (out) out[out_pos_] = static_cast<uint8_t>(code);
      out_pos_++;
      first_of_last = static_cast<uint8_t>(code);
      if (previous != kNoCode) AddEntry(previous, static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    // A table code needs a previous string, so after the start or a clear code only a literal is
    // accepted.
    if (previous == kNoCode) return false;
    stack_depth_ = 0;
    if (code >= kFirstEntry + entries_) {
      // Not yet in the table: the previous string followed by its own first byte.
      stack_[stack_depth_++] = first_of_last;
      UnwindString(previous);
    } else {
      UnwindString(code);
    }
    if (out_pos_ + stack_depth_ > out_capacity) return false;
    for (uint32_t i = stack_depth_; i-- > 0;) {
      if (out) out[out_pos_] = stack_[i];
      out_pos_++;
    }
    // The top of the stack is the string's first byte, which the next entry and the
    // not-yet-in-table case both use.
    first_of_last = stack_[stack_depth_ - 1];
    // Stops with true while the previous code still names no entry, as after a code past the next
    // free slot or once the table stopped growing.
    if (previous >= kFirstEntry && previous - kFirstEntry >= entries_) return true;
    AddEntry(previous, first_of_last);
    previous = code;
  }
  return true;
}
