/*
 * Undoes and applies TIFF predictor 2 and the PNG row filters, one row at a time. UndoPredictor
 * works in place on a whole buffer: TIFF rows keep their size, while PNG rows lose their tag byte
 * and are packed down behind the read position. ApplyPredictor writes into a separate output
 * buffer and puts one tag before each PNG row. PngPrediction is shared by both directions, so the
 * filtering and its undoing predict the same value.
 */
#include "codec/predictors.h"

#include <cstdlib>
#include <cstring>

#include "base/memory_manager.h"

namespace codec {

namespace {

// Ties prefer left, then above. Example: left 10, above 20, upper_left 15 gives p 15 and distances
// 5, 5, 0, so it returns 15.
int PaethPredictor(int left, int above, int upper_left) {
  int p = left + above - upper_left;
  int pa = std::abs(p - left);
  int pb = std::abs(p - above);
  int pc = std::abs(p - upper_left);
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return above;
  return upper_left;
}

// The value a PNG filter type predicts from the neighbours; 0 for None and unknown types.
int PngPrediction(uint8_t tag, int left, int above, int upper_left) {
  switch (tag) {
    case 1: return left;
    case 2: return above;
    // Rounds down: (3 + 4) / 2 is 3.
    case 3: return (left + above) / 2;
    case 4: return PaethPredictor(left, above, upper_left);
    default: return 0;
  }
}

// A TIFF 16-bit sample, big-endian.
uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// Only the low 16 bits are stored, so sums and differences wrap modulo 65536.
void Put16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// Rounds up to at least one byte: 1 colour at 1 bit gives 1, and 3 colours at 16 bits give 6.
uint32_t PngPixelBytes(int colors, int bits) {
  return static_cast<uint32_t>((colors * bits + 7) / 8);
}

// Sub-byte samples, most significant first within each byte.
uint32_t GetSample(const uint8_t* row, uint32_t index, int bits) {
  // Example: 2-bit samples at index 5 start at bit 10, which is byte 1 with shift 4.
  uint32_t bit = index * static_cast<uint32_t>(bits);
  int shift = 8 - bits - static_cast<int>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

void SetSample(uint8_t* row, uint32_t index, int bits, uint32_t value) {
  uint32_t bit = index * static_cast<uint32_t>(bits);
  int shift = 8 - bits - static_cast<int>(bit % 8);
  uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
  // The value is masked, so sums and differences wrap modulo 2^bits.
  row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// Calls fn(pos, bytes) for each row of row_size bytes in size, the last one possibly shorter;
// stops before pos could wrap.
template <typename Fn>
void ForEachRow(uint32_t size, uint32_t row_size, Fn fn) {
  // Example: size 10 with row_size 4 gives (0,4), (4,4) and (8,2).
  for (uint32_t pos = 0; pos < size; pos += row_size) {
    fn(pos, size - pos < row_size ? size - pos : row_size);
    if (size - pos <= row_size) break;
  }
}

}  // namespace

// 2 selects TIFF and any value from 10 up selects PNG; all other values, including 1, mean no
// predictor.
PredictorKind PredictorFromParameter(int predictor) {
  if (predictor == 2) return PredictorKind::kTiff;
  if (predictor >= 10) return PredictorKind::kPng;
  return PredictorKind::kNone;
}

uint32_t PredictorRowSize(int colors, int bits, int columns) {
  if (colors <= 0 || bits <= 0 || columns <= 0) return 0;
  // Samples are at most 32 bits wide; anything wider is not image data.
  if (bits > 32 || colors > 0xFFFF) return 0;
  // Multiplied in 64 bits so large widths cannot overflow. Example: 3 colours, 8 bits and 100
  // columns give 2400 bits, or 300 bytes.
  uint64_t row_bits =
      static_cast<uint64_t>(colors) * static_cast<uint64_t>(bits) * static_cast<uint64_t>(columns);
  uint64_t size = (row_bits + 7) / 8;
  // One byte of headroom for the PNG tag byte.
  if (size >= 0x7FFFFFFF) return 0;
  return static_cast<uint32_t>(size);
}

void UndoPngRow(const uint8_t* in, const uint8_t* previous, uint8_t* out, uint32_t row_size,
                int colors, int bits) {
  // Bytes are written left to right because left is read back from out.
  uint8_t tag = in[0];
  const uint8_t* raw = in + 1;
  uint32_t bpp = PngPixelBytes(colors, bits);
  for (uint32_t j = 0; j < row_size; ++j) {
    // The first pixel has no left neighbour, so left and upper_left count as 0.
    int left = j >= bpp ? out[j - bpp] : 0;
    int above = previous[j];
    int upper_left = j >= bpp ? previous[j - bpp] : 0;
    // Wraps modulo 256, as the PNG filters require.
    out[j] = static_cast<uint8_t>(raw[j] + PngPrediction(tag, left, above, upper_left));
  }
}

void UndoTiffRow(uint8_t* row, uint32_t bytes, int colors, int bits) {
  // Goes forward, so each byte adds a left neighbour that has already been restored.
  if (bits == 8) {
    uint32_t bpp = static_cast<uint32_t>(colors);
    for (uint32_t j = bpp; j < bytes; ++j) row[j] = static_cast<uint8_t>(row[j] + row[j - bpp]);
  } else if (bits == 16) {
    uint32_t bpp = static_cast<uint32_t>(colors) * 2;
    // A trailing odd byte is left as it is.
    for (uint32_t j = bpp; j + 1 < bytes; j += 2) {
      Put16(row + j, Get16(row + j) + Get16(row + j - bpp));
    }
  } else if (bits == 1 || bits == 2 || bits == 4) {
    // Each sample adds the same component of the pixel before it, modulo 2^bits.
    uint32_t samples = bytes * 8 / static_cast<uint32_t>(bits);
    uint32_t step = static_cast<uint32_t>(colors);
    for (uint32_t i = step; i < samples; ++i) {
      SetSample(row, i, bits, GetSample(row, i, bits) + GetSample(row, i - step, bits));
    }
  }
}

void ApplyTiffRow(uint8_t* row, uint32_t bytes, int colors, int bits) {
  if (bits == 8) {
    uint32_t bpp = static_cast<uint32_t>(colors);
    // Goes backward, so row[j - bpp] still holds its original value when it is subtracted.
    for (uint32_t j = bytes; j-- > bpp;) row[j] = static_cast<uint8_t>(row[j] - row[j - bpp]);
  } else if (bits == 16) {
    uint32_t bpp = static_cast<uint32_t>(colors) * 2;
    // A row shorter than one pixel plus one sample has nothing to difference, and the check also
    // keeps j from wrapping below zero.
    if (bytes < bpp + 2) return;
    for (uint32_t j = (bytes & ~1u) - 2; j >= bpp; j -= 2) {
      Put16(row + j, Get16(row + j) - Get16(row + j - bpp));
    }
  } else if (bits == 1 || bits == 2 || bits == 4) {
    uint32_t samples = bytes * 8 / static_cast<uint32_t>(bits);
    uint32_t step = static_cast<uint32_t>(colors);
    for (uint32_t i = samples; i-- > step;) {
      SetSample(row, i, bits, GetSample(row, i, bits) - GetSample(row, i - step, bits));
    }
  }
}

void ApplyPngRow(uint8_t tag, const uint8_t* row, const uint8_t* previous, uint8_t* out,
                 uint32_t bytes, int colors, int bits) {
  uint32_t bpp = PngPixelBytes(colors, bits);
  // out must hold bytes + 1 bytes.
  out[0] = tag;
  for (uint32_t j = 0; j < bytes; ++j) {
    int left = j >= bpp ? row[j - bpp] : 0;
    // A null previous means the first row, whose row above counts as zeros.
    int above = previous ? previous[j] : 0;
    int upper_left = (previous && j >= bpp) ? previous[j - bpp] : 0;
    out[j + 1] = static_cast<uint8_t>(row[j] - PngPrediction(tag, left, above, upper_left));
  }
}

bool UndoPredictor(PredictorKind kind, uint8_t* data, uint32_t* size, int colors, int bits,
                   int columns) {
  if (kind == PredictorKind::kNone) return true;
  uint32_t row_size = PredictorRowSize(colors, bits, columns);
  if (row_size == 0) return false;
  if (kind == PredictorKind::kTiff) {
    ForEachRow(*size, row_size,
               [&](uint32_t pos, uint32_t bytes) { UndoTiffRow(data + pos, bytes, colors, bits); });
    return true;
  }
  // PNG: rows of tag + row_size bytes shrink to row_size bytes, written over the input behind
  // the read position; the row above is the previous output row.
  const uint32_t in_row_size = row_size + 1;
  // zero_row is the row above the first row.
  auto* zero_row = static_cast<uint8_t*>(QX_AllocateArray(row_size, 1, 0));
  auto* in_row = static_cast<uint8_t*>(QX_AllocateArray(in_row_size, 1, 0));
  auto* out_row = static_cast<uint8_t*>(QX_AllocateArray(row_size, 1, 0));
  bool ok = zero_row && in_row && out_row;
  if (ok) {
    std::memset(zero_row, 0, row_size);
    uint32_t in_pos = 0;
    uint32_t out_pos = 0;
    while (in_pos < *size) {
      uint32_t available = *size - in_pos;
      uint32_t in_bytes = available < in_row_size ? available : in_row_size;
      // Zeroing makes the missing bytes of a short last row read as 0.
      std::memset(in_row, 0, in_row_size);
      std::memcpy(in_row, data + in_pos, in_bytes);
      // Example with row_size 3: input rows start at 0, 4 and 8, and output rows at 0, 3 and 6, so
      // the previous output row is never overwritten before it is used.
      const uint8_t* previous = out_pos >= row_size ? data + out_pos - row_size : zero_row;
      UndoPngRow(in_row, previous, out_row, row_size, colors, bits);
      // A short last row keeps only the bytes it has.
      uint32_t out_bytes = in_bytes - 1;
      std::memcpy(data + out_pos, out_row, out_bytes);
      in_pos += in_bytes;
      out_pos += out_bytes;
    }
    *size = out_pos;
  }
  QX_Free(zero_row, 0);
  QX_Free(in_row, 0);
  QX_Free(out_row, 0);
  return ok;
}

void ApplyPredictor(PredictorKind kind, uint8_t png_tag, const uint8_t* source, uint32_t size,
                    uint32_t row_size, int colors, int bits, uint8_t* out) {
  if (kind == PredictorKind::kTiff) {
    std::memcpy(out, source, size);
    ForEachRow(size, row_size,
               [&](uint32_t pos, uint32_t bytes) { ApplyTiffRow(out + pos, bytes, colors, bits); });
  } else if (kind == PredictorKind::kPng) {
    // Kept in 64 bits because the output grows by one byte per row.
    uint64_t out_pos = 0;
    const uint8_t* previous = nullptr;
    ForEachRow(size, row_size, [&](uint32_t pos, uint32_t bytes) {
      ApplyPngRow(png_tag, source + pos, previous, out + out_pos, bytes, colors, bits);
      out_pos += bytes + 1u;
      // The row above is the unfiltered source row, since PNG filters predict from raw values.
      previous = source + pos;
    });
  }
}

}  // namespace codec
