// TIFF predictor 2 and the PNG row filters that PDF attaches to flate and LZW data.
#ifndef CODEC_PREDICTORS_H_
#define CODEC_PREDICTORS_H_

#include <cstdint>

namespace codec {

enum class PredictorKind { kNone, kTiff, kPng };

PredictorKind PredictorFromParameter(int predictor);

// Bytes of one predictor row, 0 when the parameters are not positive or the row is too large.
uint32_t PredictorRowSize(int colors, int bits, int columns);

// Undoes the PNG filter of one row: in is the tag byte and row_size bytes, previous the row above.
void UndoPngRow(const uint8_t* in, const uint8_t* previous, uint8_t* out, uint32_t row_size,
                int colors, int bits);

// Undoes TIFF predictor 2 in place over bytes (row_size bytes or a shorter last row).
void UndoTiffRow(uint8_t* row, uint32_t bytes, int colors, int bits);

// Undoes the predictor over a whole buffer in place; PNG drops the tag bytes and shortens *size.
// False when the parameters give no valid row size.
bool UndoPredictor(PredictorKind kind, uint8_t* data, uint32_t* size, int colors, int bits,
                   int columns);

// Applies TIFF predictor 2 in place over one row (processed from the end backwards).
void ApplyTiffRow(uint8_t* row, uint32_t bytes, int colors, int bits);

// Filters one row with PNG filter tag (0..4; other tags store the plain row under that tag).
void ApplyPngRow(uint8_t tag, const uint8_t* row, const uint8_t* previous, uint8_t* out,
                 uint32_t bytes, int colors, int bits);

// Applies the predictor to a whole buffer of rows of row_size bytes (the last may be shorter)
// into out: size bytes for TIFF, size plus one tag byte a row for PNG (every row under png_tag).
void ApplyPredictor(PredictorKind kind, uint8_t png_tag, const uint8_t* source, uint32_t size,
                    uint32_t row_size, int colors, int bits, uint8_t* out);

}  // namespace codec

#endif  // CODEC_PREDICTORS_H_
