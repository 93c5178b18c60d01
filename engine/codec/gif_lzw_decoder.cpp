#include "codec/gif_lzw_decoder.h"

#include <cstring>

namespace {

// Larger minimum code sizes still give a first code width above 12, which Decode refuses.
constexpr uint8_t kMaxCodeWidth = 12;

}  // namespace

CCodec_GifLzwDecoder::CCodec_GifLzwDecoder(char* error_text) : error_text_(error_text) {
  std::memset(stack_, 0, sizeof(stack_));
  std::memset(table_, 0, sizeof(table_));
}

void CCodec_GifLzwDecoder::Init(uint8_t code_size) {
  code_size_ = code_size;
  clear_code_ = code_size <= kMaxCodeWidth ? static_cast<uint16_t>(1u << code_size) : 0;
  end_code_ = static_cast<uint16_t>(clear_code_ + 1);
  bit_count_ = 0;
  bit_buffer_ = 0;
  input_ = nullptr;
  input_left_ = 0;
  first_byte_ = 0;
  stack_fill_ = 0;
  std::memset(table_, 0, sizeof(table_));
  next_code_ = 0;
  ClearTable();
}

void CCodec_GifLzwDecoder::ClearTable() {
  code_width_ = code_size_ <= kMaxCodeWidth ? static_cast<uint8_t>(code_size_ + 1)
                                            : static_cast<uint8_t>(kMaxCodeWidth + 1);
  // Only the entries added since the last clear can hold anything; a stream of clear codes must
  // not wipe the whole table each time.
  int first_added = end_code_ + 1;
  int used_end = next_code_ < kTableSize ? next_code_ : kTableSize;
  if (used_end > first_added)
    std::memset(table_ + first_added, 0,
                sizeof(Entry) * static_cast<size_t>(used_end - first_added));
  next_code_ = static_cast<uint16_t>(end_code_ + 1);
  previous_code_ = 0xFFFF;
  for (int i = 0; i < clear_code_ && i < kTableSize; ++i)
    table_[i].suffix = static_cast<uint8_t>(i);
}

void CCodec_GifLzwDecoder::SetInput(const uint8_t* data, uint32_t size) {
  input_ = data;
  input_left_ = data ? size : 0;
}

void CCodec_GifLzwDecoder::AddEntry(uint16_t prefix, uint8_t suffix) {
  if (next_code_ >= kTableSize) return;
  table_[next_code_].prefix = prefix;
  table_[next_code_].suffix = suffix;
  ++next_code_;
  if (next_code_ < kTableSize && (next_code_ >> code_width_) != 0) ++code_width_;
}

bool CCodec_GifLzwDecoder::ExpandCode(uint16_t code) {
  stack_fill_ = 0;
  uint32_t c = code;
  while (c >= clear_code_ && c <= next_code_) {
    // Every entry's prefix is below its own code, so a sound table never gets here; the bound
    // keeps a damaged one from running past the stack.
    if (c >= kTableSize || stack_fill_ >= kTableSize - 1) {
      SetError("Decode Error, Out Of Range");
      stack_fill_ = 0;
      return false;
    }
    stack_[kTableSize - 1 - stack_fill_] = table_[c].suffix;
    ++stack_fill_;
    c = table_[c].prefix;
  }
  first_byte_ = static_cast<uint8_t>(c);
  stack_[kTableSize - 1 - stack_fill_] = first_byte_;
  ++stack_fill_;
  return true;
}

void CCodec_GifLzwDecoder::SetError(const char* message) {
  if (!error_text_) return;
  std::strncpy(error_text_, message, 255);
  error_text_[255] = '\0';
}

int CCodec_GifLzwDecoder::Decode(uint8_t* output, uint32_t* size) {
  if (*size == 0) return kOutputFull;
  uint32_t written = 0;
  if (stack_fill_ > 0) {
    uint32_t count = stack_fill_ < *size ? stack_fill_ : *size;
    std::memcpy(output, stack_ + kTableSize - stack_fill_, count);
    stack_fill_ = static_cast<uint16_t>(stack_fill_ - count);
    written = count;
    if (stack_fill_ > 0) return kOutputFull;
  }
  for (;;) {
    if (input_left_ == 0 && bit_count_ < code_width_) break;
    if (code_width_ > kMaxCodeWidth) {
      SetError("Code Length Out Of Range");
      return kError;
    }
    // A byte is taken only when the buffered bits hold no whole code: a call that ended with the
    // output full may have left codes in the buffer, and it must not overflow.
    if (bit_count_ < code_width_) {
      bit_buffer_ |= static_cast<uint32_t>(*input_++) << bit_count_;
      bit_count_ = static_cast<uint8_t>(bit_count_ + 8);
      --input_left_;
      continue;
    }
    uint16_t code = static_cast<uint16_t>(bit_buffer_ & ((1u << code_width_) - 1));
    bit_buffer_ >>= code_width_;
    bit_count_ = static_cast<uint8_t>(bit_count_ - code_width_);
    if (code == clear_code_) {
      ClearTable();
      continue;
    }
    if (code == end_code_) {
      *size = written;
      return kEndCode;
    }
    if (previous_code_ == 0xFFFF) {
      if (!ExpandCode(code)) return kError;
    } else if (code == next_code_) {
      AddEntry(previous_code_, first_byte_);
      if (!ExpandCode(code)) return kError;
    } else if (code > next_code_) {
      SetError("Decode Error, Out Of Range");
      return kError;
    } else {
      if (!ExpandCode(code)) return kError;
      AddEntry(previous_code_, first_byte_);
    }
    previous_code_ = code;
    uint32_t room = *size - written;
    uint32_t count = stack_fill_ < room ? stack_fill_ : room;
    std::memcpy(output + written, stack_ + kTableSize - stack_fill_, count);
    stack_fill_ = static_cast<uint16_t>(stack_fill_ - count);
    written += count;
    if (stack_fill_ > 0) return kOutputFull;
  }
  *size = written;
  return kNeedInput;
}
