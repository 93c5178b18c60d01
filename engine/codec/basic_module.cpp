/*
 * Encodes byte buffers as PDF run-length or ASCII85 data, and decodes run-length data one image
 * line at a time. Each encoder is a writer that feeds a ByteSink. EncodeTwoPass runs it once with
 * no buffer to count the bytes, then again into a buffer of exactly that size, so both passes must
 * produce the same bytes. The decoder checks at creation that the operations cover the whole
 * image. It keeps its current operation and source offset between calls, so a run split across
 * lines resumes where it stopped, and Rewind starts it over.
 */
#include "codec/basic_module.h"

#include <cstring>

namespace {

// Operation byte that ends the data. A byte from 0 to 127 starts a literal of byte+1 bytes, and a
// byte from 129 to 255 starts a repeat of 257-byte copies.
constexpr uint8_t kEndOfData = 128;

// Runs a writer twice: once to count the bytes, once to fill a buffer of exactly that size.
template <typename Writer>
int EncodeTwoPass(Writer&& write, uint8_t** out_buffer, uint32_t* out_size) {
  *out_buffer = nullptr;
  *out_size = 0;
  // The first pass has no buffer, so the sink only counts. A count above INT32_MAX fails, leaving
  // a null buffer and size 0. Both writers here end with a terminator, so their count is never
  // zero.
  uint64_t count = write(nullptr);
  if (count == 0 || count > 0x7FFFFFFF) return 0;
  auto* buffer = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(count), 1, 0));
  if (!buffer) return 0;
  write(buffer);
  *out_buffer = buffer;
  *out_size = static_cast<uint32_t>(count);
  return 1;
}

// Writes to out when it is not null and counts every byte either way, so the counting pass and the
// writing pass share one code path.
class ByteSink {
 public:
  explicit ByteSink(uint8_t* out) : out_(out) {}
  void Put(uint8_t byte) {
    if (out_) out_[count_] = byte;
    count_++;
  }
  void Put(const uint8_t* bytes, uint32_t size) {
    if (out_) std::memcpy(out_ + count_, bytes, size);
    count_ += size;
  }
  uint64_t count() const { return count_; }

 private:
  uint8_t* out_;
  uint64_t count_ = 0;
};

// Keeps one open segment, a literal or a repeat, that begins at start and holds length bytes, and
// flushes it when it ends or reaches 128 bytes. Trace for A B B C: the second B matches, so A
// leaves the literal as 00 A; the repeat of B ends at C as FF B; C is flushed at the end as 00 C,
// and then 80 follows, seven bytes in all.
uint64_t WriteRunLength(const uint8_t* src, uint32_t size, uint8_t* out) {
  ByteSink sink(out);
  if (size > 0) {
    bool repeat = false;
    uint32_t start = 0;  // first byte of the open segment
    uint32_t length = 1;
    // A literal of n bytes writes n-1 and then the bytes. A repeat of n writes 257-n and then the
    // byte, which is 255 for two copies and 129 for 128. A literal that the pair step below
    // emptied writes nothing.
    auto flush = [&]() {
      if (repeat) {
        sink.Put(static_cast<uint8_t>(257 - length));
        sink.Put(src[start]);
      } else if (length > 0) {
        sink.Put(static_cast<uint8_t>(length - 1));
        sink.Put(src + start, length);
      }
    };
    for (uint32_t i = 1; i < size; ++i) {
      // A full segment of 128 is flushed, and byte i opens a new literal without being compared
      // with the byte before it.
      if (length == 128) {
        flush();
        repeat = false;
        start = i;
        length = 1;
      } else if (repeat) {
        if (src[i] == src[start]) {
          length++;
        } else {
          flush();
          repeat = false;
          start = i;
          length = 1;
        }
      } else if (src[i] == src[i - 1]) {
        // A pair starts a repeat, and the previous byte leaves the literal. This empties the
        // literal when that byte was its only one, as with two equal leading bytes.
        length--;  // the predecessor joins the repeat
        flush();
        repeat = true;
        start = i - 1;
        length = 2;
      } else {
        length++;
      }
    }
    flush();
  }
  // Written even for empty input, so size 0 encodes to the single byte 128.
  sink.Put(kEndOfData);
  return sink.count();
}

// The five base-85 digits of a group, most significant first.
void Ascii85Digits(uint32_t value, uint8_t* digits) {
  // Fills from the last digit back: the value modulo 85 is the lowest digit, offset from '!'.
  for (int d = 4; d >= 0; --d) {
    digits[d] = static_cast<uint8_t>(value % 85 + '!');
    value /= 85;
  }
}

uint64_t WriteAscii85(const uint8_t* src, uint32_t size, uint8_t* out) {
  ByteSink sink(out);
  uint32_t line_chars = 0;
  uint32_t pos = 0;
  // Each full group of four bytes is read big-endian, and an all-zero group is written as the
  // single letter z.
  for (; size - pos >= 4; pos += 4) {
    uint32_t value = (uint32_t{src[pos]} << 24) | (uint32_t{src[pos + 1]} << 16) |
                     (uint32_t{src[pos + 2]} << 8) | src[pos + 3];
    if (value == 0) {
      sink.Put('z');
      line_chars++;
    } else {
      uint8_t digits[5];
      Ascii85Digits(value, digits);
      sink.Put(digits, 5);
      line_chars += 5;
    }
    // A line break follows once a line holds at least 75 characters, so a line can reach 79 before
    // it breaks.
    if (line_chars >= 75) {
      sink.Put('\r');
      sink.Put('\n');
      line_chars = 0;
    }
  }
  uint32_t tail = size - pos;
  // A final group of 1 to 3 bytes is padded with zeros and written as tail+1 digits, never as z. A
  // single byte gives two digits.
  if (tail > 0) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value = (value << 8) | (i < tail ? src[pos + i] : 0);
    uint8_t digits[5];
    Ascii85Digits(value, digits);
    sink.Put(digits, tail + 1);
  }
  // The ~> terminator ends every output, even an empty one.
  sink.Put('~');
  sink.Put('>');
  return sink.count();
}

}  // namespace

int CCodec_BasicModule::RunLengthEncode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                                        uint32_t* out_size) {
  // Both outputs are required, and a null source is accepted only for size 0.
  if (!out_buffer || !out_size || (size && !source)) return 0;
  return EncodeTwoPass([&](uint8_t* out) { return WriteRunLength(source, size, out); }, out_buffer,
                       out_size);
}

int CCodec_BasicModule::A85Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                                  uint32_t* out_size) {
  if (!out_buffer || !out_size || (size && !source)) return 0;
  return EncodeTwoPass([&](uint8_t* out) { return WriteAscii85(source, size, out); }, out_buffer,
                       out_size);
}

ICodec_ScanlineDecoder* CCodec_BasicModule::CreateRunLengthDecoder(const uint8_t* source,
                                                                   uint32_t size, int width,
                                                                   int height, int components,
                                                                   int bits_per_component) {
  auto* decoder = new CCodec_RLScanlineDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(source, size, width, height, components, bits_per_component)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

CCodec_RLScanlineDecoder::~CCodec_RLScanlineDecoder() { QX_Free(line_, 0); }

bool CCodec_RLScanlineDecoder::Create(const uint8_t* source, uint32_t size, int width, int height,
                                      int components, int bits_per_component) {
  if (!source) return false;
  // SetGeometry gives the bits of one row, or 0 for a geometry it refuses.
  const uint64_t row_bits = SetGeometry(width, height, components, bits_per_component);
  if (row_bits == 0) return false;
  source_ = source;
  source_size_ = size;
  // Rows are padded to whole 32-bit words. For 10 pixels of 3 components at 8 bits, a row is 240
  // bits, the pitch is 32 bytes, and 30 of them are line_bytes_ that get decoded.
  uint64_t pitch = (row_bits + 31) / 32 * 4;
  if (pitch > 0x7FFFFFFF) return false;
  pitch_ = static_cast<int>(pitch);
  line_bytes_ = static_cast<uint32_t>((row_bits + 7) / 8);
  line_ = static_cast<uint8_t*>(QX_AllocateArray(pitch, 1, 0));
  if (!line_) return false;
  std::memset(line_, 0, pitch);
  // Creation fails when the operations cannot yield the image's bytes, so a short source is
  // refused before any line is decoded.
  return SourceCoversImage();
}

bool CCodec_RLScanlineDecoder::SourceCoversImage() const {
  // The image size is taken without row padding: the bits of all rows are rounded up to bytes
  // once.
  uint64_t image_bits = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) *
                        static_cast<uint64_t>(components_) *
                        static_cast<uint64_t>(bits_per_component_);
  uint64_t needed = (image_bits + 7) / 8;
  uint64_t sum = 0;
  uint32_t i = 0;
  // Sums the bytes each operation would yield and stops at 128 or at the source end. A step past
  // the end is cut to what is left, so a truncated last literal still counts in full.
  while (i < source_size_) {
    uint8_t op = source_[i];
    if (op == kEndOfData) break;
    if (op < 128) {
      sum += op + 1u;
      i += op + 2u > source_size_ - i ? source_size_ - i : op + 2u;
    } else {
      sum += 257u - op;
      i += 2u > source_size_ - i ? source_size_ - i : 2u;
    }
  }
  return sum >= needed;
}

// Offset 0 makes the next DecodeNextLine fetch the first operation again.
int CCodec_RLScanlineDecoder::Rewind() {
  std::memset(line_, 0, static_cast<size_t>(pitch_));
  source_offset_ = 0;
  end_of_data_ = false;
  operation_ = 0;
  return 1;
}

// Past the source end the operation becomes 128, which ends decoding.
void CCodec_RLScanlineDecoder::FetchOperation() {
  if (source_offset_ >= source_size_) {
    operation_ = kEndOfData;
    return;
  }
  operation_ = source_[source_offset_++];
}

const uint8_t* CCodec_RLScanlineDecoder::DecodeNextLine() {
  // Offset 0 means no operation has been fetched yet, as after Create or Rewind. Otherwise the
  // operation left by the previous line carries on.
  if (source_offset_ == 0) {
    FetchOperation();
  } else if (end_of_data_) {
    return nullptr;
  }
  // Bytes that no operation reaches stay zero.
  std::memset(line_, 0, static_cast<size_t>(pitch_));
  uint32_t column = 0;
  while (source_offset_ < source_size_ && column < line_bytes_) {
    if (operation_ == kEndOfData) {
      end_of_data_ = true;
      return line_;
    }
    uint32_t room = line_bytes_ - column;
    // A repeat that does not fit shrinks by the bytes written, and its fill byte stays unread.
    // With one copy left, for example op 253 with 3 written, the value wraps to 0. That is a
    // one-byte literal, which copies the same fill byte and then steps past it.
    if (operation_ > kEndOfData) {
      uint8_t fill = source_[source_offset_];
      uint32_t wanted = 257u - operation_;
      uint32_t count = wanted < room ? wanted : room;
      std::memset(line_ + column, fill, count);
      column += count;
      if (count == wanted) {
        source_offset_++;
        FetchOperation();
      } else {
        operation_ = static_cast<uint8_t>(operation_ + count);
      }
    } else {
      uint32_t wanted = operation_ + 1u;
      uint32_t count = wanted < room ? wanted : room;
      uint32_t left = source_size_ - source_offset_;
      // A literal that reaches the source end takes what is left and ends the data, even when that
      // exactly completes it, since no operation byte can follow.
      if (count >= left) {
        count = left;
        end_of_data_ = true;
      }
      std::memcpy(line_ + column, source_ + source_offset_, count);
      column += count;
      source_offset_ += count;
      if (end_of_data_) {
        operation_ = kEndOfData;
      } else if (count == wanted) {
        FetchOperation();
      } else {
        // A literal split across lines keeps its remaining length in the operation byte: op 9 with
        // 4 bytes copied leaves op 5, which is six more bytes.
        operation_ = static_cast<uint8_t>(operation_ - count);
      }
    }
  }
  // When the source runs out mid-line, the line is returned with the decoded part followed by
  // zeros.
  return line_;
}
