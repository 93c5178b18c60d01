/*
 * Parses a BMP stream that arrives in pieces: the file and info headers, then the colour masks or
 * palette, then, after a seek to the pixel data, the rows. Each row is converted to one byte per
 * palette index or three or four bytes per pixel and passed to the row callback with its image row
 * index. ReadHeader must return done before LoadImage, and LoadImage is then called until the
 * image is finished. Each step reads through ReadBytes; when bytes are missing, it moves the read
 * position back and returns need-input, so a later call with more data repeats the step. status_
 * records the stage reached, and run-length images also keep the last committed row position.
 */
#include "codec/bmp_reader.h"

#include <climits>
#include <cstring>

namespace {

// Parsing stages in the order they are reached. status_ holds one of them, and ReadHeader and
// LoadImage resume from it.
enum : uint32_t {
  kFinished = 0,  // image delivered, or failed at the data offset
  kExpectHeader = 1,
  kExpectPalette = 2,
  kHeaderComplete = 3,
  kPixelData = 4,
};

// Compression codes as stored in the info header; any larger code is refused.
enum : uint32_t { kUncompressed = 0, kRuns8 = 1, kRuns4 = 2, kBitFields = 3 };

constexpr char kCorrupt[] = "The Bmp File Is Corrupt";

// Little-endian reads, matching how the header fields are stored.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Counts the set bits in the low 16 bits of a mask, which is the width of one colour field in a
// 16-bit pixel.
int CountBits16(uint32_t mask) {
  int count = 0;
  for (int bit = 0; bit < 16; ++bit) count += (mask >> bit) & 1;
  return count;
}

// value >> amount, or value << -amount for a negative amount, kept to 8 bits. Masks with many bits
// give negative amounts; shifting by them directly would be undefined.
uint8_t ShiftToByte(uint32_t value, int amount) {
  if (amount >= 0) return amount >= 32 ? 0 : static_cast<uint8_t>(value >> amount);
  return -amount >= 32 ? 0 : static_cast<uint8_t>(value << -amount);
}

}  // namespace

CCodec_BmpReader* CCodec_BmpReader::Create() { return new CCodec_BmpReader; }

void CCodec_BmpReader::Destroy(CCodec_BmpReader* reader) { delete reader; }

CCodec_BmpReader::~CCodec_BmpReader() {
  QX_Free(row_buffer_, 0);
  QX_Free(palette_, 0);
}

// Reports through the error callback when one is set, and returns the error code for the caller to
// pass on.
int CCodec_BmpReader::Error(const char* message) {
  if (callbacks_.error) callbacks_.error(this, message);
  return kError;
}

// Reads the info header and then the palette. A call that stopped for input resumes at the stage
// held in status_, and once both parts are read it returns done without reading anything.
int CCodec_BmpReader::ReadHeader() {
  if (status_ == kExpectHeader) {
    int result = ReadInfoHeader();
    if (result != kDone) return result;
  }
  if (status_ == kExpectPalette) return ReadPalette();
  return kDone;
}

int CCodec_BmpReader::ReadInfoHeader() {
  // On a shortage the read position goes back to where this call began, so the next call reads the
  // file header again together with the rest.
  const uint32_t saved = pending_;
  const uint8_t* file_header = ReadBytes(14);
  if (!file_header) return kNeedInput;
  file_type_ = Read16(file_header);
  file_size_ = Read32(file_header + 2);
  data_offset_ = Read32(file_header + 10);
  if (file_type_ != 0x4D42) return Error("Not A Bmp Image");
  // Peeks at the info header's size field without consuming it, so that ReadBytes can then take
  // the whole header, those four bytes included.
  if (window_size_ - pending_ < 4) {
    pending_ = saved;
    return kNeedInput;
  }
  const uint32_t size = Read32(window_start_ + pending_);
  // Only the 12-byte core header and headers of 40 bytes or more are read.
  if (size != 12 && size < 40) return Error("Unsupported Bmp File");
  const uint8_t* info = ReadBytes(size);
  if (!info) {
    pending_ = saved;
    return kNeedInput;
  }
  info_header_size_ = size;
  // The core header has 16-bit dimensions, 3-byte palette entries and no compression, and its rows
  // are always bottom-up.
  if (size == 12) {
    palette_kind_ = 1;
    width_ = Read16(info + 4);
    height_ = Read16(info + 6);
    bits_per_pixel_ = Read16(info + 10);
    compression_ = kUncompressed;
    top_down_ = 0;
  } else {
    palette_kind_ = 0;
    width_ = static_cast<int32_t>(Read32(info + 4));
    const int32_t height = static_cast<int32_t>(Read32(info + 8));
    bits_per_pixel_ = Read16(info + 14);
    compression_ = Read32(info + 16);
    horizontal_resolution_ = Read32(info + 24);
    vertical_resolution_ = Read32(info + 28);
    colours_used_ = Read32(info + 32);
    // INT32_MIN has no positive counterpart, so it is refused before the negation. A negative
    // height marks rows stored top-down.
    if (height == INT32_MIN) return Error(kCorrupt);
    top_down_ = height < 0;
    height_ = height < 0 ? -height : height;
    // Headers larger than 40 bytes are accepted only when uncompressed, with a plane count of 1
    // and no colour count.
    if (size > 40 &&
        (compression_ != kUncompressed || Read16(info + 12) != 1 || colours_used_ != 0))
      return Error("Unsupported Bmp File");
  }
  switch (bits_per_pixel_) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
      // A colour count larger than the depth can address is refused, for example more than 16
      // colours at 4 bits.
      if (colours_used_ > (1u << bits_per_pixel_)) return Error(kCorrupt);
      break;
    case 32: break;
    default: return Error(kCorrupt);
  }
  if (width_ <= 0 || compression_ > kBitFields) return Error(kCorrupt);
  // Row sizes are 32-bit values: a width that would overflow them is refused before any buffer is
  // sized from it.
  const int64_t width = width_;
  // Source rows are padded to 4 bytes. Output rows hold one byte per index up to 8 bits, three
  // bytes per pixel at 16 and 24 bits, and four at 32. Width 10 at 4 bits gives a source row of 71
  // bits, or 8 bytes, and an output row of 111 bits, or 12 bytes.
  const int64_t source_bits = width * bits_per_pixel_ + 31;
  const int64_t output_bits = width * (bits_per_pixel_ <= 8    ? 8
                                       : bits_per_pixel_ == 32 ? 32
                                                               : 24) +
                              31;
  if (source_bits > INT32_MAX || output_bits > INT32_MAX) return Error(kCorrupt);
  source_row_bytes_ = static_cast<int32_t>(source_bits / 32 * 4);
  output_row_bytes_ = static_cast<int32_t>(output_bits / 32 * 4);
  components_ = bits_per_pixel_ <= 8 ? 1 : bits_per_pixel_ == 32 ? 4 : 3;
  // The row buffer waits for the pixels: a header alone may claim rows of hundreds of megabytes.
  QX_Free(row_buffer_, 0);
  row_buffer_ = nullptr;
  SaveStatus(kExpectPalette);
  return kDone;
}

int CCodec_BmpReader::ReadPalette() {
  const uint32_t saved = pending_;
  // The pixels cannot start before the end of the file header, the info header and the masks or
  // palette; minimum_offset adds these up.
  uint64_t minimum_offset = 14 + static_cast<uint64_t>(info_header_size_);
  if (compression_ == kBitFields) {
    if (bits_per_pixel_ != 16 && bits_per_pixel_ != 32) return Error(kCorrupt);
    const uint8_t* masks = ReadBytes(12);
    if (!masks) {
      pending_ = saved;
      return kNeedInput;
    }
    red_mask_ = Read32(masks);
    green_mask_ = Read32(masks + 4);
    blue_mask_ = Read32(masks + 8);
    // Masks that share a bit are refused.
    if ((red_mask_ & green_mask_) || (red_mask_ & blue_mask_) || (green_mask_ & blue_mask_))
      return Error("The Bitfield Bmp File Is Corrupt");
    minimum_offset += 12;
  } else {
    // 16-bit pixels without bit fields use 5 bits each for red, green and blue, with blue lowest.
    if (bits_per_pixel_ == 16) {
      red_mask_ = 0x7C00;
      green_mask_ = 0x03E0;
      blue_mask_ = 0x001F;
    }
    uint32_t count = 0;
    // Only depths below 16 have a palette. It holds colours_used_ entries, or 2 to the power of
    // the depth when that is 0: 256 entries at 8 bits, 2 at 1 bit.
    if (bits_per_pixel_ < 16) count = colours_used_ ? colours_used_ : 1u << bits_per_pixel_;
    const uint32_t entry_size = palette_kind_ ? 3 : 4;
    const uint8_t* entries = count ? ReadBytes(count * entry_size) : nullptr;
    if (count && !entries) {
      pending_ = saved;
      return kNeedInput;
    }
    if (count) {
      auto* palette =
          static_cast<uint32_t*>(QX_AllocateArray(count, sizeof(uint32_t), QX_ALLOC_QUIET));
      if (!palette) return Error("Out Of Memory");
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + i * entry_size;
        // Each entry becomes a 32-bit value with the file's first byte lowest, and a 3-byte core
        // entry gets a zero top byte.
        palette[i] =
            entry_size == 3 ? entry[0] | (entry[1] << 8) | (entry[2] << 16) : Read32(entry);
      }
      QX_Free(palette_, 0);
      palette_ = palette;
    }
    palette_count_ = static_cast<int32_t>(count);
    minimum_offset += static_cast<uint64_t>(entry_size) * count;
  }
  // The pixels cannot lie beyond a 32-bit stream offset.
  if (minimum_offset > UINT32_MAX) return Error(kCorrupt);
  // A data offset that points inside the headers is moved up to their end. An 8-bit image with a
  // 40-byte header and 256 entries starts no earlier than 14+40+1024 = 1078.
  if (data_offset_ < minimum_offset) data_offset_ = static_cast<uint32_t>(minimum_offset);
  SaveStatus(kHeaderComplete);
  return kDone;
}

int CCodec_BmpReader::LoadImage() {
  if (status_ == kHeaderComplete) {
    // Buffered input is dropped, since the seek moves the stream to the pixel data.
    window_size_ = 0;
    pending_ = 0;
    // Without a seek callback, or when the seek fails, loading ends in the finished state and does
    // not resume.
    if (!callbacks_.seek || !callbacks_.seek(this, data_offset_)) {
      status_ = kFinished;
      return Error("The Bmp File Is Corrupt, Unexpected Stream Offset");
    }
    row_count_ = 0;
    row_position_ = 0;
    committed_row_position_ = 0;
    // The row buffer is allocated once with output_row_bytes_ bytes, and is zeroed so that pixels
    // a row never sets read as 0.
    if (!row_buffer_) {
      row_buffer_ = static_cast<uint8_t*>(
          QX_AllocateArray(static_cast<QX_SIZE>(output_row_bytes_), 1, QX_ALLOC_QUIET));
      if (!row_buffer_) {
        status_ = kFinished;
        return Error("Out Of Memory");
      }
    }
    std::memset(row_buffer_, 0, static_cast<size_t>(output_row_bytes_));
    SaveStatus(kPixelData);
  }
  if (status_ == kPixelData) {
    // Codes 1 and 2 are run-length encoded. Codes 0 and 3 are plain rows; bit fields differ only
    // in how 16-bit pixels are converted.
    switch (compression_) {
      case kRuns8: return DecodeRuns(false);
      case kRuns4: return DecodeRuns(true);
      default: return DecodeRows();
    }
  }
  // Reached when the header is not complete or the image is already finished.
  return Error("Any Uncontrol Error");
}

void CCodec_BmpReader::DeliverRow() {
  // Bottom-up files deliver their last row first: with height 4 the indices come as 3, 2, 1, 0.
  const int index = top_down_ ? row_count_ : height_ - 1 - row_count_;
  ++row_count_;
  if (callbacks_.row) callbacks_.row(this, index, row_buffer_);
}

int CCodec_BmpReader::DecodeRows() {
  while (row_count_ < height_) {
    // A row is converted and delivered only once all of its padded source bytes have arrived.
    const uint8_t* source = ReadBytes(static_cast<uint32_t>(source_row_bytes_));
    if (!source) return kNeedInput;
    SaveStatus(kPixelData);
    ConvertRow(source);
    DeliverRow();
  }
  SaveStatus(kFinished);
  return kDone;
}

void CCodec_BmpReader::ConvertRow(const uint8_t* source) {
  uint8_t* out = row_buffer_;
  switch (bits_per_pixel_) {
    case 1:
      // At 1 and 4 bits each index is expanded to a byte, high bits first, across the whole padded
      // output row, so padding bits become extra indices past the width.
      for (int i = 0; i < output_row_bytes_; ++i) out[i] = (source[i / 8] >> (7 - i % 8)) & 1;
      break;
    case 4:
      for (int i = 0; i < output_row_bytes_; ++i)
        out[i] = (i % 2 == 0) ? source[i / 2] >> 4 : source[i / 2] & 0x0F;
      break;
    case 16: {
      // The shifts take blue as the lowest field, with green and red above it. With 5-5-5 masks,
      // 0x7FFF gives 0xF8 for each channel, written as blue, green, red.
      const int blue_bits = CountBits16(blue_mask_);
      const int green_bits = CountBits16(green_mask_);
      const int red_bits = CountBits16(red_mask_);
      for (int i = 0; i < width_; ++i) {
        const uint32_t value = Read16(source + 2 * i);
        out[3 * i] = ShiftToByte((value & blue_mask_) & 0xFF, blue_bits - 8);
        out[3 * i + 1] = ShiftToByte(value & green_mask_, blue_bits + green_bits - 8);
        out[3 * i + 2] = ShiftToByte(value & red_mask_, blue_bits + green_bits + red_bits - 8);
      }
      break;
    }
    default:  // 8, 24 and 32 bits: the file's bytes as they are
      // At these depths the source and output rows have the same padded size.
      std::memcpy(out, source, static_cast<size_t>(source_row_bytes_));
      break;
  }
}

// Rewinds the bytes read since the last commit and asks for more.
int CCodec_BmpReader::NeedInput() {
  pending_ = 0;
  return kNeedInput;
}

// An encoded run: count pixels of one value (two alternating values with four bits).
int CCodec_BmpReader::FillRun(int count, uint8_t value, bool four_bit) {
  uint8_t* row = row_buffer_;
  if (!four_bit) {
    // An 8-bit run may not pass the end of the row.
    if (count > source_row_bytes_ - row_position_) return Error(kCorrupt);
    std::memset(row + row_position_, value, static_cast<size_t>(count));
    row_position_ += count;
    return kDone;
  }
  // Four-bit runs alternate the value's high and low nibble. A run longer than the room left must
  // still fit the source row, and it is then cut to one less than the room.
  const int room = output_row_bytes_ - row_position_;
  int pixels = count;
  if (pixels > room) {
    if ((count + 1) / 2 + row_position_ / 2 > source_row_bytes_) return Error(kCorrupt);
    pixels = room - 1;
  }
  for (int j = 0; j < pixels; ++j)
    row[row_position_ + j] = (j % 2 == 0) ? value >> 4 : value & 0x0F;
  if (pixels > 0) row_position_ += pixels;
  return kDone;
}

// A delta: moves right and down; the rows passed over are delivered blank.
int CCodec_BmpReader::ApplyDelta() {
  const uint8_t* delta = ReadBytes(2);
  if (!delta) return NeedInput();
  // The first byte moves right and the second moves down.
  const int position = row_position_ + delta[0];
  const int64_t target = static_cast<int64_t>(row_count_) + delta[1];
  if (position >= output_row_bytes_ || target >= height_)
    return Error("The Bmp File Is Corrupt Or Not Supported");
  row_position_ = position;
  // With row_count_ 2 and a delta down of 3, row 2 goes out with its pixels, rows 3 and 4 go out
  // blank, and decoding continues in row 5 at the new column.
  if (row_count_ < target) {
    // The row that holds the delta keeps what was decoded in it; the rows passed are blank.
    DeliverRow();
    std::memset(row_buffer_, 0, static_cast<size_t>(output_row_bytes_));
    while (row_count_ < target) DeliverRow();
  }
  // Committed, so that a shortage later in the row does not run the delta a second time.
  committed_row_position_ = row_position_;
  SaveStatus(kPixelData);
  return kDone;
}

// An absolute run of count pixels given one by one, padded to a whole word.
int CCodec_BmpReader::CopyAbsoluteRun(int count, bool four_bit) {
  uint8_t* row = row_buffer_;
  if (!four_bit) {
    if (count > source_row_bytes_ - row_position_) return Error(kCorrupt);
    // The pixel bytes are padded to an even count, so 3 pixels read 4 bytes.
    const uint8_t* bytes = ReadBytes(static_cast<uint32_t>(count + (count & 1)));
    if (!bytes) return NeedInput();
    std::memcpy(row + row_position_, bytes, static_cast<size_t>(count));
    row_position_ += count;
    return kDone;
  }
  const int room = output_row_bytes_ - row_position_;
  // Four-bit pixels take half a byte each, rounded up and then padded to an even count, so 5
  // pixels read 4 bytes.
  const int half = (count + 1) / 2;
  int pixels = count;
  if (pixels >= room) {
    if (row_position_ / 2 + half > source_row_bytes_) return Error(kCorrupt);
    pixels = room - 1;
  }
  const uint8_t* bytes = ReadBytes(static_cast<uint32_t>(half + (half & 1)));
  if (!bytes) return NeedInput();
  for (int j = 0; j < pixels; ++j)
    row[row_position_ + j] = (j % 2 == 0) ? bytes[j / 2] >> 4 : bytes[j / 2] & 0x0F;
  if (pixels > 0) row_position_ += pixels;
  return kDone;
}

int CCodec_BmpReader::DecodeRuns(bool four_bit) {
  // Runs are committed only at an end of line or a delta; after a shortage the row is decoded
  // again from there.
  row_position_ = committed_row_position_;
  for (;;) {
    const uint8_t* code = ReadBytes(2);
    if (!code) return NeedInput();
    // A nonzero first byte is an encoded run of that many pixels. A zero is an escape, and its
    // second byte selects end of line, end of bitmap, a delta, or an absolute run of 3 or more
    // pixels.
    const int count = code[0];
    const uint8_t value = code[1];
    int result = kDone;
    if (count > 0) {
      result = FillRun(count, value, four_bit);
    } else if (value == 0) {  // end of line
      // An end of line after the last row means the data holds more rows than the header gave, so
      // loading stops with an error.
      if (row_count_ >= height_) {
        SaveStatus(kFinished);
        return Error(kCorrupt);
      }
      DeliverRow();
      row_position_ = 0;
      committed_row_position_ = 0;
      std::memset(row_buffer_, 0, static_cast<size_t>(output_row_bytes_));
      SaveStatus(kPixelData);
    } else if (value == 1) {  // end of bitmap
      // End of bitmap delivers the open row, and the rows after it are not delivered.
      if (row_count_ < height_) DeliverRow();
      SaveStatus(kFinished);
      return kDone;
    } else if (value == 2) {
      result = ApplyDelta();
    } else {
      result = CopyAbsoluteRun(value, four_bit);
    }
    // An error or shortage ends the call, and the next call starts again from the committed row
    // position.
    if (result != kDone) return result;
  }
}
